/*
 * Builds a version-information block and looks values up in one by path. Build drives a Writer
 * that appends nodes to a byte vector, leaving each length at zero until End patches it, so a node
 * must be ended after its children and before its parent. Find goes the other way: it reads the
 * root with ReadNode, then for each part of the path scans the children of the current node.
 * Offsets count from the start of the block in both directions, which keeps the 4-byte alignment
 * the same for writer and reader.
 */
#include "platform/version/versionblock.h"

#include <cstring>

#include "platform/base/wstr.h"
#include "platform/version/verinfo.h"

namespace versionblock {
namespace {

constexpr size_t kHeaderBytes = 6;
constexpr char16_t kRootKey[] = u"VS_VERSION_INFO";

// Rounds up to a multiple of 4: 38 gives 40, and 40 stays 40.
size_t Align4(size_t n) { return (n + 3) & ~size_t{3}; }

WORD ReadWord(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

class Writer {
 public:
  // Starts a node; its length is patched by End.
  size_t Begin(const std::u16string& key, WORD type, const void* value, size_t valueBytes,
               WORD valueLength) {
    // This padding comes before the start is taken, so it counts in the parent's length but not in
    // that of the sibling before it. ReadNode's callers make up for that by aligning a node's end.
    Pad();
    const size_t start = out_.size();
    PutWord(0);
    PutWord(valueLength);
    PutWord(type);
    for (char16_t c : key) PutWord(c);
    PutWord(0);
    Pad();
    const auto* v = static_cast<const BYTE*>(value);
    out_.insert(out_.end(), v, v + valueBytes);
    return start;
  }
  void End(size_t start) {
    // Everything appended since Begin belongs to the node, nested children included.
    const size_t length = out_.size() - start;
    if (length > 0xFFFF) overflow_ = true;
    out_[start] = static_cast<BYTE>(length & 0xFF);
    out_[start + 1] = static_cast<BYTE>((length >> 8) & 0xFF);
  }
  void Text(const std::u16string& key, const std::u16string& text) {
    std::vector<BYTE> value;
    for (char16_t c : text) {
      value.push_back(static_cast<BYTE>(c & 0xFF));
      value.push_back(static_cast<BYTE>(c >> 8));
    }
    value.push_back(0);
    value.push_back(0);
    // The stored length counts characters with the terminator, while the value itself is passed in
    // bytes: "1.0" stores 4 and writes 8 bytes.
    const size_t start = Begin(key, 1, value.data(), value.size(), Word(text.size() + 1));
    End(start);
  }
  // Records a number too large for a WORD instead of letting the cast cut it unnoticed; Take then
  // gives up the whole block.
  WORD Word(size_t n) {
    if (n > 0xFFFF) overflow_ = true;
    return static_cast<WORD>(n);
  }
  // Moves the buffer out, so this is the last call on a Writer.
  std::vector<BYTE> Take() { return overflow_ ? std::vector<BYTE>{} : std::move(out_); }

 private:
  void PutWord(WORD w) {
    out_.push_back(static_cast<BYTE>(w & 0xFF));
    out_.push_back(static_cast<BYTE>(w >> 8));
  }
  void Pad() {
    while (out_.size() % 4 != 0) out_.push_back(0);
  }
  std::vector<BYTE> out_;
  bool overflow_ = false;
};

// Packs the first two parts, the earlier one in the high word: {1, 2, 3, 4} gives 0x00010002 here
// and 0x00030004 from Low.
DWORD High(const WORD v[4]) { return (DWORD{v[0]} << 16) | v[1]; }
DWORD Low(const WORD v[4]) { return (DWORD{v[2]} << 16) | v[3]; }

struct Node {
  size_t end;  // one past the node (its wLength)
  WORD type;
  WORD valueLength;
  size_t valueOffset;
  size_t valueBytes;
  size_t children;  // first child's offset
  std::u16string key;
};

// The node at `offset`, which must lie within [offset, limit).
std::optional<Node> ReadNode(const BYTE* block, size_t offset, size_t limit) {
  // The three header words are read only once they are known to fit below the limit.
  if (offset + kHeaderBytes > limit) return std::nullopt;
  const WORD length = ReadWord(block + offset);
  // A length below the header size is refused, which also guarantees that a walk over siblings
  // moves forward.
  if (length < kHeaderBytes || offset + length > limit) return std::nullopt;
  Node node;
  node.end = offset + length;
  node.valueLength = ReadWord(block + offset + 2);
  node.type = ReadWord(block + offset + 4);
  size_t p = offset + kHeaderBytes;
  for (;;) {
    if (p + 2 > node.end) return std::nullopt;  // key without terminator
    const WORD c = ReadWord(block + p);
    p += 2;
    if (c == 0) break;
    node.key.push_back(static_cast<char16_t>(c));
  }
  // After the root key, 6 header bytes and 16 characters end at 38, so the value starts at 40.
  node.valueOffset = Align4(p);
  node.valueBytes = node.type == 1 ? size_t{node.valueLength} * 2 : node.valueLength;
  // A node without a value may end right after its key, before the aligned offset. Its empty value
  // is then placed at the node's end, so the offset does not pass it.
  if (node.valueOffset + node.valueBytes > node.end) {
    if (node.valueBytes != 0) return std::nullopt;
    node.valueOffset = node.end;
  }
  // Can lie at or past the end of the node, which means that it has no children; the loop in Find
  // tests for this before reading.
  node.children = Align4(node.valueOffset + node.valueBytes);
  return node;
}

}  // namespace

std::vector<BYTE> Build(const version_testing::VersionResource& r) {
  Writer w;
  VS_FIXEDFILEINFO fixed{};
  fixed.dwSignature = VS_FFI_SIGNATURE;
  fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
  fixed.dwFileVersionMS = High(r.fileVersion);
  fixed.dwFileVersionLS = Low(r.fileVersion);
  fixed.dwProductVersionMS = High(r.productVersion);
  fixed.dwProductVersionLS = Low(r.productVersion);
  fixed.dwFileFlagsMask = 0x3F;
  fixed.dwFileFlags = r.fileFlags;
  fixed.dwFileOS = r.fileOS;
  fixed.dwFileType = r.fileType;
  const size_t root = r.hasFixedInfo ? w.Begin(kRootKey, 0, &fixed, sizeof(fixed), sizeof(fixed))
                                     : w.Begin(kRootKey, 0, nullptr, 0, 0);
  if (!r.stringTables.empty()) {
    const size_t info = w.Begin(u"StringFileInfo", 1, nullptr, 0, 0);
    for (const auto& table : r.stringTables) {
      const size_t t = w.Begin(table.key, 1, nullptr, 0, 0);
      for (const auto& [name, text] : table.values) w.Text(name, text);
      w.End(t);
    }
    w.End(info);
  }
  if (!r.translations.empty()) {
    const size_t info = w.Begin(u"VarFileInfo", 1, nullptr, 0, 0);
    std::vector<BYTE> pairs;
    for (const auto& t : r.translations) {
      for (WORD v : {t.language, t.codePage}) {
        pairs.push_back(static_cast<BYTE>(v & 0xFF));
        pairs.push_back(static_cast<BYTE>(v >> 8));
      }
    }
    // The value is binary, so its length is in bytes: two translations give 8.
    const size_t var = w.Begin(u"Translation", 0, pairs.data(), pairs.size(), w.Word(pairs.size()));
    w.End(var);
    w.End(info);
  }
  w.End(root);
  return w.Take();
}

std::optional<Value> Find(const BYTE* block, const std::u16string& path) {
  if (block == nullptr) return std::nullopt;
  // The root's own length bounds the whole walk, so the buffer must hold at least that many bytes.
  const size_t limit = ReadWord(block);
  auto node = ReadNode(block, 0, limit);
  if (!node || node->key != kRootKey) return std::nullopt;
  size_t start = 0;
  while (start < path.size()) {
    size_t stop = path.find_first_of(u"\\", start);
    if (stop == std::u16string::npos) stop = path.size();
    const std::u16string part = path.substr(start, stop - start);
    start = stop + 1;
    // Empty parts are skipped, so "\" selects the root and a doubled or trailing backslash changes
    // nothing.
    if (part.empty()) continue;
    std::optional<Node> found;
    for (size_t child = node->children; child < node->end;) {
      auto candidate = ReadNode(block, child, node->end);
      // The next sibling is found from this one's length, so a malformed node ends the search even
      // if the wanted one follows it.
      if (!candidate) return std::nullopt;
      if (candidate->key.size() == part.size() &&
          wstr::CompareNoCaseAscii(candidate->key.c_str(), part.c_str()) == 0) {
        found = std::move(candidate);
        break;
      }
      child = Align4(candidate->end);
    }
    if (!found) return std::nullopt;
    node = std::move(found);
  }
  return Value{node->valueOffset, node->valueLength, node->type, node->valueBytes};
}

}  // namespace versionblock
