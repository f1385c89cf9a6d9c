// The SDL system digest_request: descriptor tables and transition code.
#pragma once
#include "kernel/instance.h"
#include "kernel/procedure.h"
#include "kernel/signal.h"
#include "predefined/sorts.h"

// Registers the system's entities, creates its static instance and sets the
// banner and the environment's paths.  Called by the start sequence.
void xRegisterDigestRequest();

// Records of the model: the kernel part first, then the data.

// Instance data of the process digest_request.
struct yVars_digest_request {
  xProcessInstance k;
  SDL_Charstring VELMAR_ID;
  SDL_Charstring VELMAR_Domain;
  SDL_Charstring VELMAR_Passwd;
  SDL_Charstring realm;
  SDL_Charstring nonce;
  SDL_Charstring Method_in_CSeq;
  SDL_Charstring digest_uri_value;
  SDL_Charstring request_digest;
};

using yArr_digest_array = SDL_Octet[16];
using yArr_MD_array = SDL_Octet[501];

// Activation of the procedure request_digest.
struct yVars_request_digest {
  xProcedureInstance k;
  SDL_Octet digest_array[16];
  SDL_Octet MD_array[501];
  SDL_Integer MD_index;
  SDL_Boolean callResult;  // synthesized: result of write_charstring_to_array
};

// Activation of the procedure write_charstring_to_array.
struct yVars_write_charstring_to_array {
  xProcedureInstance k;
  SDL_Charstring Charstring;
  SDL_Boolean *procedureresult;
  SDL_Integer int_tmp;
  SDL_Integer int_tmp1;
};

struct ySignal_Auth_param {
  xSignalInstance k;
  SDL_Charstring Param1, Param2, Param3, Param4, Param5, Param6;
};
struct ySignal_Digest {
  xSignalInstance k;
  SDL_Charstring Param1;
};

// Entities that tests and the monitor refer to.
extern xSystemNode ySystem_digest_request;
extern xBlockNode yBlock_digest_request;
extern xProcessNode yProcess_digest_request;
extern xProcedureNode yProcedure_request_digest;
extern xProcedureNode yProcedure_write_charstring_to_array;
extern xSignalNode ySignal_Auth_param_node;
extern xSignalNode ySignal_Digest_node;
extern xStateNode yState_wait_signal;
