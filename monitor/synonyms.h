// External synonyms: the values of a model's external synonyms, read at
// start from the synonym file (named by QDREXTSYNFILE or by the user) or
// asked of the user one by one.
#pragma once

struct xTypeDescriptor;

// Reads the value of an external synonym of the model (at start): from the
// synonym file, or from the user.
void xReadExternalSynonym(void *value, const xTypeDescriptor *type, const char *name);
// External synonyms are still to be asked for (first step of the monitor
// initialisation).
void xResetExternalSynonyms();
