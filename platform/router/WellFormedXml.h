#pragma once

#include <string_view>
#include <vector>

// Whether a router's answer is a whole, well-formed XML document, read by a real XML reader
// (Qt's), before miniupnpc's own parser sees it: that parser reads past the end of a document
// that is cut off inside its markup (the one in Debian's miniupnpc 2.2.4 does). A document with
// a DTD (no router needs one; entity tricks live there) or a NUL byte (no UTF-8 text has one,
// and the library reads bytes as text) is not taken either.
bool isWellFormedXml(std::string_view document);

// The document in a buffer of exactly its size, as miniupnpc's parser gets it: nothing after the
// end that could hide a read past it from a memory checker.
std::vector<char> exactCopy(std::string_view document);
