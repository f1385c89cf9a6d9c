// Test double of libzul-utils whose factory refuses every description.
#include "zul/factory.h"

CZulStream *ZoviRozArover::create(CString const &) { return nullptr; }
