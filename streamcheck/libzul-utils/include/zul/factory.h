// ZoviRozArover: makes streams from one-line item descriptions such as
//
//   <any_item name="GenOn" type="sin" freq="1000" ampl="20" />
//
// Item types and their attributes (every item has a name and a type):
//   sin       freq  tone frequency in Hz, above 0 and below 4000
//             ampl  peak amplitude in percent of full scale, 0 to 100
//             seq, ts, ssrc (optional) first sequence number, first
//                   timestamp and SSRC; random when absent
//             Produces RTP packets with 20 ms of the tone each: payload type
//             0 (PCMU), 160 samples at 8000 Hz.
//   file_out  Writes the bytes of every packet it is given to the file
//             named by the item's name in the current directory, which it
//             creates or empties.  The name must be a plain file name.
//   mem       Keeps the packets it is given and hands them back in order.
#pragma once

#include "zul/cstring.h"
#include "zul/stream.h"

class ZoviRozArover {
public:
  // A new stream for the description, or null when the description is not
  // well formed, names an unknown type, has a missing, unknown or invalid
  // attribute, or the stream cannot be opened.  The caller ends the stream
  // with its end() operation.
  static CZulStream *create(CString const &description);
};
