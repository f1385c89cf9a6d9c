// A well-formedness check of event-oriented MSC/PR text as the MSC log
// writes it: every statement is read by the MSC/PR reader of msc2svg,
// every instance has its head before it is used, nothing happens on an instance after its stop, every input,
// timeout and reset refers to an earlier output or set of the same signal
// and number, and the chart is opened by "msc" and closed by "endmsc".
#pragma once
#include <string>
#include <vector>

// The faults found (empty when the text is well-formed), each with the
// line it was found in.  `complete`: the text must
// begin with "msc" and end with "endmsc" (a whole file), else it may be a
// part of a log (statements only).
std::vector<std::string> mprCheck(const std::string &text, bool complete = true);

// The statements of a batch log's text, one by one as the interactive log
// sends them to the MSC editor: without the chart's opening and closing
// lines, each without the line break that the batch log writes after it.
std::vector<std::string> mprStatements(const std::string &batchText);
