#include "graph/replace_file.h"
// STUB: to be implemented.
namespace graph {
ReplaceFile::~ReplaceFile() {}
void createReplaceFile(ReplaceFile&, const std::string&) {}
void writeBytes(ReplaceFile&, std::string_view) {}
void finish(ReplaceFile&) {}
void commit(ReplaceFile&) {}
}  // namespace graph
