/*
 * Reads a printer description in XML and answers lookups in it: option lists for a model, switch
 * and case data, and stored commands. The constructor does the loading: it starts COM, decodes the
 * file to UTF-16, parses it and keeps the node lists that the lookups walk. When loading fails
 * those lists stay empty pointers, and the lookups answer FALSE or NULL. Nodes pass between the
 * helpers as owned references, and texts leave as heap copies that the caller frees or in the
 * caller's own buffer.
 */
#include "core/xmlparsercomm.h"

#include "core/common/codepageconversion.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/com/combase.h"
#include "platform/files/fileapi.h"
#include "platform/kernel/handleapi.h"
#include "platform/nls/winnls.h"
#include "shared/com/bstrtext.h"
#include "shared/com/cominittracker.h"
#include "shared/memory/memory.h"
#include "shared/memory/scopedblock.h"
#include "shared/strings/textblock.h"
#include "shared/systemenvironment.h"
#include "shared/trace/trace.h"

namespace {

constexpr WCHAR kComponentGate[] = u"device/software/component[name = 'Velko']";
// A leading "//" searches from the document root, whichever node the query runs on, so the
// component node acts as a gate and does not narrow these queries.
constexpr WCHAR kFeatureQuery[] = u"//helper/features/feature";
constexpr WCHAR kCallbackQuery[] = u"//helper/Command_Callback/Callback";
constexpr WCHAR kCommandStoreQuery[] = u"//helper/Command_Store/Command";

// The document classes, tried in this order.
struct DocumentClass {
  const CLSID* clsid;
  const IID* iid;
};
constexpr DocumentClass kDocumentClasses[] = {
    {&CLSID_DOMDocument60, &IID_IXMLDOMDocument2},
    {&CLSID_DOMDocument, &IID_IXMLDOMDocument},
    {&CLSID_DOMDocumentLegacy, &IID_IXMLDOMDocument},
};

// A file opened for reading, closed with its owner.
class ReadOnlyFile {
 public:
  // Sharing for reading only keeps writers out while the file is open, so the size asked for first
  // still holds when the bytes are read.
  explicit ReadOnlyFile(const WCHAR* path)
      : handle_(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~ReadOnlyFile() {
    if (IsOpen()) CloseHandle(handle_);
  }
  // Two owners of one handle would close it twice.
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

// A zero-filled TrackedMalloc array of `count` items, or NULL.
template <typename T>
T* AllocateZeroed(size_t count) {
  // Comparing with the quotient bounds the count before the multiplication below, which therefore
  // cannot overflow. A count of 0 gives NULL, the same answer as a failed allocation, so callers
  // test for an empty list first.
  if (count == 0 || count > CQVXmlParserCommon::kMaxTextBytes / sizeof(T)) return nullptr;
  return static_cast<T*>(ZeroFillBlock(TrackedMalloc(count * sizeof(T)), count * sizeof(T)));
}

// A heap copy of a text, or NULL when it is larger than a lookup may make.
WCHAR* CopyText(const WCHAR* text) {
  // The limit is in characters and leaves one for the terminator.
  return DuplicateTextBlock(text, CQVXmlParserCommon::kMaxTextBytes / sizeof(WCHAR) - 1);
}

// The file's bytes (terminated by a zero byte beyond `size`) as UTF-16.
// A file that begins with a UTF-8 or UTF-16LE byte-order mark is decoded as
// that encoding, any other as text in the ANSI code page; the text ends at
// its first NUL.  A TrackedMalloc text, or NULL.
WCHAR* DecodeFileText(const BYTE* bytes, DWORD size) {
  // The mark is skipped, as it is not part of the text. The decoder gets no length, so it relies
  // on the zero byte that BLoadXmlFile keeps after the file's bytes.
  if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    WCHAR* text = nullptr;
    return ToWideString(&text, reinterpret_cast<const char*>(bytes + 3), CP_UTF8) ? text : nullptr;
  }
  if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    // The two bytes of the mark do not count, and an odd last byte is dropped: a file of 7 bytes
    // gives 2 units.
    const size_t units = (size - 2) / 2;
    WCHAR* text = AllocateZeroed<WCHAR>(units + 1);
    if (text == nullptr) return nullptr;
    for (size_t i = 0; i < units; ++i) {
      // The low byte comes first: 3C 00 becomes 0x003C, "<".
      const WCHAR unit = static_cast<WCHAR>(bytes[2 + 2 * i] | (bytes[3 + 2 * i] << 8));
      if (unit == 0) break;
      text[i] = unit;
    }
    return text;
  }
  WCHAR* text = nullptr;
  // A UTF-8 file needs its mark to be read as UTF-8; an encoding named inside the XML is not
  // consulted here.
  return ToWideString(&text, reinterpret_cast<const char*>(bytes), CP_ACP) ? text : nullptr;
}

// A query that matches nothing still gives S_OK, with an empty list, so a caller that needs
// elements has to look at the length too.
HRESULT SelectList(IXMLDOMNode* node, const WCHAR* query, ComRef<IXMLDOMNodeList>* list) {
  BstrText bstr(query);
  if (bstr.Get() == nullptr) return E_OUTOFMEMORY;
  return node->selectNodes(bstr.Get(), list->Out());
}

// Unlike SelectList, a query without a match gives S_FALSE and no node. Callers that need the node
// test for S_OK; FAILED would let the missing node through.
HRESULT SelectOne(IXMLDOMNode* node, const WCHAR* query, ComRef<IXMLDOMNode>* one) {
  BstrText bstr(query);
  if (bstr.Get() == nullptr) return E_OUTOFMEMORY;
  return node->selectSingleNode(bstr.Get(), one->Out());
}

// A missing list or a failed call counts as empty, so the loops over it do not run.
LONG ListLength(IXMLDOMNodeList* list) {
  LONG length = 0;
  if (list == nullptr || list->get_length(&length) != S_OK || length < 0) return 0;
  return length;
}

// The text of the node's first `child` element; empty when there is none.
BstrText ChildText(IXMLDOMNode* node, const WCHAR* child) {
  BstrText text;
  ComRef<IXMLDOMNode> element;
  if (SelectOne(node, child, &element) == S_OK) element->get_text(text.Out());
  return text;
}

}  // namespace

// Takes the list and count from BFeatureOptionsForModel. Strings go before the arrays that hold
// them, and those before the entry, since each level is reached through the next one up.
void FreeFeatureOptionList(FeatureOptionEntry*** list, int count) {
  if (list == nullptr || *list == nullptr) return;
  for (int i = 0; i < count; ++i) {
    FeatureOptionEntry* entry = (*list)[i];
    // Entries can be NULL where the filling of the list stopped early.
    if (entry == nullptr) continue;
    FreeAndNull(&entry->pwszName);
    FreeAndNull(&entry->pwszDefault);
    for (int k = 0; k < entry->iOptionCount; ++k) {
      if (entry->ppwszOptionNames != nullptr) FreeAndNull(&entry->ppwszOptionNames[k]);
      if (entry->ppwszOptionValues != nullptr) FreeAndNull(&entry->ppwszOptionValues[k]);
    }
    FreeAndNull(&entry->ppwszOptionNames);
    FreeAndNull(&entry->ppwszOptionValues);
    FreeAndNull(&(*list)[i]);
  }
  // Frees the array itself and clears the caller's pointer, so a second call does nothing.
  FreeAndNull(list);
}

CQVXmlParserCommon::CQVXmlParserCommon(const WCHAR* filePath) {
  CTraceScope scope("CQVXmlParserCommon::CQVXmlParserCommonInit()", __FILE__, __LINE__);
  const HRESULT hr =
      ComInitForCurrentThread(__FILE__, __LINE__).InitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // S_FALSE means that COM was already running on this thread in the same mode, and counts as
  // success. A thread in the other mode gives an error and leaves 0; loading is tried all the
  // same.
  m_iComInitialized = (hr == S_OK || hr == S_FALSE) ? 1 : 0;
  if (filePath != nullptr) SetFilePath(filePath);
  // The selection needs a parsed document, so it runs only after a successful load.
  if (BLoadXmlFile()) VSelectHelperNodes();
}

CQVXmlParserCommon::~CQVXmlParserCommon() {
  CTraceScope scope("CQVXmlParserCommon::~CQVXmlParserCommon()", __FILE__, __LINE__);
  FreeAndNull(&m_pwszFilePath);
  // The interface pointers are released here and not left to the members' own destructors, which
  // run after this body and so after COM has been uninitialized.
  m_callbackList.Reset();
  m_commandStoreList.Reset();
  m_featureList.Reset();
  m_componentNode.Reset();
  m_document.Reset();
  ComInitForCurrentThread(__FILE__, __LINE__).Uninitialize();
  m_iComInitialized = 0;
  m_iLoaded = 0;
}

void CQVXmlParserCommon::SetFilePath(const WCHAR* filePath) {
  // The old path is freed before the new one is copied, so `filePath` may not point into the
  // stored path. A text too long to copy leaves NULL, which makes BLoadXmlFile answer FALSE.
  FreeAndNull(&m_pwszFilePath);
  m_pwszFilePath = CopyText(filePath);
}

BOOL CQVXmlParserCommon::BLoadXmlFile() {
  if (m_pwszFilePath == nullptr) return FALSE;
  ReadOnlyFile file(m_pwszFilePath);
  if (!file.IsOpen()) return FALSE;

  DWORD sizeHigh = 0;
  const DWORD size = GetFileSize(file.Get(), &sizeHigh);
  // The size is tested with the terminating byte included, so the buffer of size + 1 bytes stays
  // within the limit.
  if (size == 0 || size == INVALID_FILE_SIZE || sizeHigh != 0 ||
      static_cast<size_t>(size) + 1 > kMaxTextBytes) {
    return FALSE;
  }
  // One zero byte beyond the file ends the text for the decoders.
  TrackedBlock bytes = ZeroedTrackedBlock(static_cast<size_t>(size) + 1);
  if (!bytes) return FALSE;
  DWORD read = 0;
  // A short read counts as failure, so a truncated file is not parsed.
  if (!ReadFile(file.Get(), bytes.get(), size, &read, nullptr) || read != size) return FALSE;

  for (const DocumentClass& cls : kDocumentClasses) {
    if (CoCreateInstance(*cls.clsid, nullptr, CLSCTX_INPROC_SERVER, *cls.iid,
                         m_document.OutVoid()) == S_OK &&
        m_document) {
      break;
    }
    // Clears what a failed attempt may have left, so the test after the loop sees only an object
    // that was really created.
    m_document.Reset();
  }
  if (!m_document) {
    TraceLog("Failed to create CLSID_DOMDocument instance");
    return FALSE;
  }

  WCHAR* text = DecodeFileText(bytes.get(), size);
  bytes.reset();
  VARIANT_BOOL isSuccessful = VARIANT_FALSE;
  // Stands when no string could be made for the parser: loadXML is then skipped and the failure
  // branch below is taken.
  HRESULT hr = E_OUTOFMEMORY;
  BstrText xml(text);
  FreeAndNull(&text);
  if (xml.Get() != nullptr) {
    try {
      // loadXML takes a string that is already UTF-16, which is why the file was decoded first. An
      // exception thrown here becomes an ordinary failure, so it does not leave the constructor.
      hr = m_document->loadXML(xml.Get(), &isSuccessful);
    } catch (...) {
      hr = E_FAIL;
    }
  }
  // Malformed XML gives S_FALSE with a false flag, so a test with FAILED would take it for a
  // success.
  if (hr != S_OK || isSuccessful != VARIANT_TRUE) {
    TraceLogF("Failed to load xmlFile(%S) into memory, isSuccessful(%d)", m_pwszFilePath,
              static_cast<int>(isSuccessful));
    return FALSE;
  }
  return TRUE;
}

void CQVXmlParserCommon::VSelectHelperNodes() {
  // Assumes success and takes it back when a required part is missing. The component and the
  // feature query are required; the callback and command store lists are optional and only disable
  // their own lookups. A document without features still counts as loaded, with an empty list.
  m_iLoaded = 1;
  if (SelectOne(m_document.Get(), kComponentGate, &m_componentNode) != S_OK) {
    m_iLoaded = 0;
    return;
  }
  if (SelectList(m_componentNode.Get(), kFeatureQuery, &m_featureList) != S_OK) {
    m_featureList.Reset();
    m_iLoaded = 0;
    return;
  }
  if (SelectList(m_componentNode.Get(), kCallbackQuery, &m_callbackList) != S_OK) {
    m_callbackList.Reset();
  }
  if (SelectList(m_componentNode.Get(), kCommandStoreQuery, &m_commandStoreList) != S_OK) {
    m_commandStoreList.Reset();
  }
}

// Compares without regard to ASCII case and answers the first match. The result carries a
// reference that the caller has to release, which the callers here do by putting it straight into
// a ComRef.
IXMLDOMNode* CQVXmlParserCommon::FindNodeByName(IXMLDOMNodeList* list, const WCHAR* name) {
  if (list == nullptr || name == nullptr) return nullptr;
  const LONG length = ListLength(list);
  for (LONG i = 0; i < length; ++i) {
    ComRef<IXMLDOMNode> element;
    if (list->get_item(i, element.Out()) != S_OK || !element) continue;
    // Elements after the first one without a name are not looked at.
    BstrText text = ChildText(element.Get(), u"name");
    if (text.IsEmpty()) return nullptr;
    if (wstr::CompareNoCaseAscii(text.Get(), name) == 0) return element.Detach();
  }
  return nullptr;
}

// Finds the first group of the feature whose "models" attribute contains the model's name or its
// hash. The search is for a part of the text, so a name that is contained in a longer listed one
// matches too. The result is an owned reference, or NULL.
IXMLDOMNode* CQVXmlParserCommon::BIsModelInGroup(const WCHAR* featureName, const WCHAR* modelName) {
  // An empty model name would be found in every group.
  if (!m_featureList || featureName == nullptr || wstr::Length(modelName) == 0) return nullptr;

  WCHAR* model = CopyText(modelName);
  if (model == nullptr) return nullptr;
  // Name, hash and attribute are all put in upper case, which makes the search ignore ASCII case.
  wstr::UpperAscii(model);
  CSystemEnvironment* environment = CSystemEnvironment::Current();
  WCHAR* hash = environment != nullptr ? environment->HashModelName(model) : nullptr;
  IXMLDOMNode* match = nullptr;
  ComRef<IXMLDOMNode> feature;
  ComRef<IXMLDOMNodeList> groups;
  // Without a hash the feature is not looked up, so the answer is NULL even if the plain name is
  // listed.
  if (hash != nullptr) {
    feature = ComRef<IXMLDOMNode>(FindNodeByName(m_featureList.Get(), featureName));
    wstr::UpperAscii(hash);
  }
  if (feature && SelectList(feature.Get(), u"prn_grp", &groups) == S_OK) {
    const LONG length = ListLength(groups.Get());
    // The loop ends with the first matching group; later groups that list the model are not
    // considered.
    for (LONG i = 0; i < length && match == nullptr; ++i) {
      ComRef<IXMLDOMNode> group;
      if (groups->get_item(i, group.Out()) != S_OK || !group) continue;
      WCHAR* models = GetAttributeTextAlloc(group.Get(), u"models");
      if (models != nullptr && models[0] != 0) {
        wstr::UpperAscii(models);
        if (wstr::Find(models, model) != nullptr || wstr::Find(models, hash) != nullptr) {
          match = group.Detach();
        }
      }
      FreeAndNull(&models);
    }
  }
  // Both outcomes come through here, so the two texts are freed whether or not a group matched.
  FreeAndNull(&hash);
  FreeAndNull(&model);
  return match;
}

// On TRUE with both outputs given, the caller owns the list and frees it with
// FreeFeatureOptionList and the same count. On FALSE the outputs are left untouched.
BOOL CQVXmlParserCommon::BFeatureOptionsForModel(const WCHAR* featureName, const WCHAR* modelName,
                                                 FeatureOptionEntry*** optionList,
                                                 int* entryCount) {
  ComRef<IXMLDOMNode> group(BIsModelInGroup(featureName, modelName));
  if (!group) return FALSE;
  // Without outputs the call only asks whether the model belongs to a group of the feature.
  if (optionList == nullptr || entryCount == nullptr) return TRUE;

  ComRef<IXMLDOMNodeList> fnames;
  if (SelectList(group.Get(), u"fname", &fnames) != S_OK) return FALSE;
  const LONG count = ListLength(fnames.Get());
  if (count == 0) return FALSE;
  // The zero filling matters: slots that the loop below does not reach stay NULL, which readers
  // and the freeing function can recognise.
  FeatureOptionEntry** entries = AllocateZeroed<FeatureOptionEntry*>(static_cast<size_t>(count));
  if (entries == nullptr) return FALSE;

  // A failure ends the loop but keeps what is there, and the count still covers the whole array.
  // With 5 names and a failure at the third, entries 0 and 1 are set, 2 to 4 are NULL and the
  // count is 5.
  for (LONG i = 0; i < count; ++i) {
    ComRef<IXMLDOMNode> fname;
    if (fnames->get_item(i, fname.Out()) != S_OK || !fname) break;
    FeatureOptionEntry* entry = AllocateZeroed<FeatureOptionEntry>(1);
    if (entry == nullptr) break;
    FillFeatureOptionEntry(fname.Get(), entry);
    entries[i] = entry;
  }
  *optionList = entries;
  *entryCount = static_cast<int>(count);
  return TRUE;
}

// Fills a zeroed entry as far as it can. A failure with the options leaves an entry with its name
// and default and an option count of 0.
void CQVXmlParserCommon::FillFeatureOptionEntry(IXMLDOMNode* fname, FeatureOptionEntry* entry) {
  entry->pwszName = GetAttributeTextAlloc(fname, u"name");
  entry->pwszDefault = GetAttributeTextAlloc(fname, u"default");

  ComRef<IXMLDOMNodeList> options;
  if (SelectList(fname, u"option", &options) != S_OK) return;
  const LONG count = ListLength(options.Get());
  if (count == 0) return;
  entry->ppwszOptionNames = AllocateZeroed<WCHAR*>(static_cast<size_t>(count));
  entry->ppwszOptionValues = AllocateZeroed<WCHAR*>(static_cast<size_t>(count));
  // Names and values are parallel arrays, so either both exist or neither does.
  if (entry->ppwszOptionNames == nullptr || entry->ppwszOptionValues == nullptr) {
    FreeAndNull(&entry->ppwszOptionNames);
    FreeAndNull(&entry->ppwszOptionValues);
    return;
  }
  // Set only once both arrays exist, because the freeing function uses this count to index them.
  entry->iOptionCount = static_cast<int>(count);
  for (LONG i = 0; i < count; ++i) {
    ComRef<IXMLDOMNode> option;
    // A skipped option leaves a NULL name and value at its index, so the later ones keep their
    // positions.
    if (options->get_item(i, option.Out()) != S_OK || !option) continue;
    entry->ppwszOptionNames[i] = GetAttributeTextAlloc(option.Get(), u"name");
    entry->ppwszOptionValues[i] = GetAttributeTextAlloc(option.Get(), u"value");
  }
}

// Answers an owned reference to a `tag` child, the first one when `wantedName` is NULL. `ok` tells
// two kinds of NULL apart: TRUE when the search ran and found nothing, FALSE when it could not be
// done.
IXMLDOMNode* CQVXmlParserCommon::SelectNamedChild(IXMLDOMNode* node, const WCHAR* tag,
                                                  const WCHAR* wantedName, BOOL* ok) {
  *ok = FALSE;
  if (node == nullptr || tag == nullptr) return nullptr;
  if (wantedName == nullptr) {
    ComRef<IXMLDOMNode> first;
    const HRESULT hr = SelectOne(node, tag, &first);
    // FAILED is right here: S_FALSE, no such child, is a valid outcome that answers NULL with `ok`
    // TRUE.
    if (FAILED(hr)) return nullptr;
    *ok = TRUE;
    return first.Detach();
  }

  // The `name` children of the node's `tag` children: a name deeper down
  // belongs to another element.
  WCHAR query[64] = {};
  // For the tag "switch" the query is "switch/name". A tag that leaves no room for the suffix
  // fails the lookup, as a shortened query would select other elements.
  wstr::Copy(query, 64, tag);
  if (!wstr::Append(query, 64, u"/name")) return nullptr;
  ComRef<IXMLDOMNodeList> names;
  if (SelectList(node, query, &names) != S_OK) return nullptr;
  const LONG length = ListLength(names.Get());
  for (LONG i = 0; i < length; ++i) {
    ComRef<IXMLDOMNode> name;
    if (names->get_item(i, name.Out()) != S_OK || !name) continue;
    BstrText text;
    // An element with an empty name is passed over, whereas FindNodeByName ends its search at one.
    if (name->get_text(text.Out()) != S_OK || text.IsEmpty()) continue;
    if (wstr::CompareNoCaseAscii(text.Get(), wantedName) != 0) continue;
    ComRef<IXMLDOMNode> parent;
    // The query selects the `name` elements, so the wanted `tag` element is the parent of the
    // match.
    if (FAILED(name->get_parentNode(parent.Out()))) return nullptr;
    *ok = TRUE;
    return parent.Detach();
  }
  *ok = TRUE;
  return nullptr;
}

// Walks from feature to switch to case and copies the text of the case's "data" element. A NULL
// switch or case name takes the first one. On TRUE the caller owns `*text`; on FALSE it is
// unchanged.
BOOL CQVXmlParserCommon::GetFeatureCaseData(const WCHAR* featureName, const WCHAR* switchName,
                                            const WCHAR* caseName, WCHAR** text) {
  if (text == nullptr || !m_featureList) return FALSE;
  ComRef<IXMLDOMNode> feature(FindNodeByName(m_featureList.Get(), featureName));
  if (!feature) return FALSE;

  BOOL ok = FALSE;
  ComRef<IXMLDOMNode> switchNode(SelectNamedChild(feature.Get(), u"switch", switchName, &ok));
  if (!ok || !switchNode) return FALSE;
  ComRef<IXMLDOMNode> caseNode(SelectNamedChild(switchNode.Get(), u"case", caseName, &ok));
  // A failed search ends here, so that it is not taken for an absent case and answered with the
  // default's data.
  if (!ok) return FALSE;
  // Only an absent case falls back to "case_default"; an absent switch has already answered FALSE.
  if (!caseNode) {
    caseNode =
        ComRef<IXMLDOMNode>(SelectNamedChild(switchNode.Get(), u"case_default", nullptr, &ok));
    if (!ok || !caseNode) return FALSE;
  }

  BstrText data = ChildText(caseNode.Get(), u"data");
  if (data.IsEmpty()) return FALSE;
  WCHAR* copy = CopyText(data.Get());
  if (copy == nullptr) return FALSE;
  *text = copy;
  return TRUE;
}

// Finds the callback by bisection over its value, then takes the text for `selector` from that
// callback alone: if it has none, the answer is FALSE and the search does not go on.
BOOL CQVXmlParserCommon::GetStoredCommand(const WCHAR* idText, const WCHAR* selector, WCHAR* out,
                                          int capacity) {
  // A buffer with room for the terminator alone takes no text.
  if (!m_callbackList || idText == nullptr || out == nullptr || capacity < 2) return FALSE;
  LONG length = 0;
  if (m_callbackList->get_length(&length) != S_OK) return FALSE;

  // The list is kept in ascending order of the callbacks' values.
  const int id = wstr::ToInt(idText);
  LONG low = 1;
  LONG high = length;
  while (low <= high) {
    // Positions count from 1 and list items from 0, hence mid - 1 below. With the values 10 to 70
    // in steps of 10 and id 60, position 4 holds 40 and moves `low` to 5; position 6 holds 60 and
    // matches.
    const LONG mid = low + (high - low) / 2;
    ComRef<IXMLDOMNode> callback;
    BstrText value;
    if (m_callbackList->get_item(mid - 1, callback.Out()) == S_OK && callback) {
      value = ChildText(callback.Get(), u"Value");
    }
    // A callback without a value counts as 0 and never matches.
    if (!value.IsEmpty() && wstr::CompareNoCaseAscii(value.Get(), idText) == 0) {
      return GetCommandByPath(selector, callback.Get(), out, capacity);
    }
    if (wstr::ToInt(value.Get()) < id) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return FALSE;
}

// `capacity` counts characters with the terminator; GetStoredCommand has made sure that it is at
// least 2 before the cast to an unsigned type.
BOOL CQVXmlParserCommon::GetCommandByPath(const WCHAR* selector, IXMLDOMNode* callback, WCHAR* out,
                                          int capacity) {
  return CopyKeyedChildText(callback, u"Select_Command", u"path", selector, out,
                            static_cast<size_t>(capacity));
}

// Only the first stored command is searched. No capacity is passed, so `out` has to hold
// kOptionValueUnits characters.
BOOL CQVXmlParserCommon::GetOptionValue(const WCHAR* key, WCHAR* out) {
  if (!m_commandStoreList || out == nullptr) return FALSE;
  ComRef<IXMLDOMNode> command;
  if (m_commandStoreList->get_item(0, command.Out()) != S_OK || !command) return FALSE;
  return CopyKeyedChildText(command.Get(), u"option", u"value", key, out, kOptionValueUnits);
}

// Serves both the callback commands and the stored options: it looks for the `tag` child whose
// attribute equals `key`, ignoring ASCII case, and copies its text. `out` is written only on
// success.
BOOL CQVXmlParserCommon::CopyKeyedChildText(IXMLDOMNode* node, const WCHAR* tag,
                                            const WCHAR* attributeName, const WCHAR* key,
                                            WCHAR* out, size_t capacity) {
  ComRef<IXMLDOMNodeList> children;
  if (key == nullptr || SelectList(node, tag, &children) != S_OK) return FALSE;
  const LONG length = ListLength(children.Get());
  for (LONG i = 0; i < length; ++i) {
    ComRef<IXMLDOMNode> child;
    if (children->get_item(i, child.Out()) != S_OK || !child) continue;
    BstrText keyText = BstrText::Adopt(GetAttributeText(child.Get(), attributeName));
    // A child without the attribute is skipped like one with another key.
    if (keyText.Get() == nullptr || wstr::CompareNoCaseAscii(keyText.Get(), key) != 0) continue;
    // The first child of the key decides.
    BstrText text;
    // An empty text is a failure even if a later child has the same key.
    if (child->get_text(text.Out()) != S_OK || text.IsEmpty()) return FALSE;
    wstr::Copy(out, capacity, text.Get());
    return TRUE;
  }
  return FALSE;
}

// The string belongs to the caller, who has to free it as a BSTR; both callers here hand it to
// BstrText::Adopt. NULL stands for a missing attribute and for a failed call alike.
BSTR CQVXmlParserCommon::GetAttributeText(IXMLDOMNode* element, const WCHAR* attributeName) {
  ComRef<IXMLDOMNamedNodeMap> attributes;
  if (element == nullptr || element->get_attributes(attributes.Out()) != S_OK || !attributes) {
    return nullptr;
  }
  BstrText name(attributeName);
  ComRef<IXMLDOMNode> attribute;
  if (name.Get() == nullptr || attributes->getNamedItem(name.Get(), attribute.Out()) != S_OK ||
      !attribute) {
    return nullptr;
  }
  VARIANT value;
  // The variant has to be valid before the call, because the failure branch clears it even when
  // nothing was stored in it.
  VariantInit(&value);
  // Only a string variant has a bstrVal to hand on; another type is cleared here, since the caller
  // gets nothing to free.
  if (attribute->get_nodeValue(&value) != S_OK || value.vt != VT_BSTR) {
    VariantClear(&value);
    return nullptr;
  }
  return value.bstrVal;  // the variant's string goes to the caller
}

// Exchanges the BSTR for a heap copy, so the result is freed with FreeAndNull like the other texts
// of the entries. The adopted BSTR is freed on return.
WCHAR* CQVXmlParserCommon::GetAttributeTextAlloc(IXMLDOMNode* element, const WCHAR* attributeName) {
  BstrText text = BstrText::Adopt(GetAttributeText(element, attributeName));
  return CopyText(text.Get());
}
