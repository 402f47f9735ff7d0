// The XML configuration file of a managed printer, read into a DOM for the
// lookups of one operation: the model groups of a feature and the options
// they give, the data text of a switch/case entry of a feature, and the
// command texts of the command-callback list and the command store.
//
// The file's gate is the element device/software/component whose `name`
// child reads exactly "Velko"; the sections are found anywhere in the
// document under a `helper` element:
//
//   helper/features/feature        name, prn_grp (models) / fname (name,
//                                  default) / option (name, value),
//                                  switch (name) / case (name, data),
//                                  case_default (data)
//   helper/Command_Callback/Callback  Value, Select_Command (path) = text
//   helper/Command_Store/Command   option (value) = text
//
// A parser is built, asked and deleted within one operation on one thread;
// the file is read anew by every parser and never written.  A parser that
// did not load answers every lookup with "not found".
#pragma once

#include "platform/base/windef.h"
#include "platform/xml/msxmldom.h"
#include "shared/com/comref.h"

// The options of one `fname` of a model group.  Every text is a TrackedMalloc
// block or NULL (an attribute missing in the file).
struct FeatureOptionEntry {
  WCHAR* pwszName;
  WCHAR* pwszDefault;
  WCHAR** ppwszOptionNames;   // iOptionCount texts
  WCHAR** ppwszOptionValues;  // iOptionCount texts
  int iOptionCount;
};

// Frees the entries of an option list (NULL slots are skipped), the list
// itself, and clears the caller's pointer; a NULL list does nothing.
void FreeFeatureOptionList(FeatureOptionEntry*** list, int count);

class CQVXmlParserCommon {
 public:
  // Capacity of GetOptionValue's output, with the terminator.
  static constexpr int kOptionValueUnits = 256;
  // The largest heap text a lookup makes, in bytes.
  static constexpr size_t kMaxTextBytes = 0x7FFDEF00;

  // Joins the thread's single-threaded apartment, reads and parses the
  // file and selects its sections.  Never fails as a whole: IsLoaded()
  // tells.  A NULL path loads nothing.
  explicit CQVXmlParserCommon(const WCHAR* filePath);
  // Releases the DOM and leaves the apartment; on the constructing thread.
  virtual ~CQVXmlParserCommon();
  CQVXmlParserCommon(const CQVXmlParserCommon&) = delete;
  CQVXmlParserCommon& operator=(const CQVXmlParserCommon&) = delete;

  // TRUE when the file was parsed and passed the component gate.
  BOOL IsLoaded() const { return m_iLoaded != 0 ? TRUE : FALSE; }
  // TRUE when the constructor's COM initialisation succeeded.
  BOOL IsComInitialized() const { return m_iComInitialized != 0 ? TRUE : FALSE; }

  // The first `prn_grp` of the feature (name compared ignoring case) whose
  // `models` text holds the model name or its digest, ignoring case, as a
  // substring; a reference for the caller, or NULL.
  IXMLDOMNode* BIsModelInGroup(const WCHAR* featureName, const WCHAR* modelName);

  // The `fname` entries of the model's group of the feature.  With both
  // outputs NULL it only tells whether the model is in a group.  On TRUE
  // the caller frees the list with FreeFeatureOptionList(list, *count); a
  // slot may be NULL when memory ran out.
  BOOL BFeatureOptionsForModel(const WCHAR* featureName, const WCHAR* modelName,
                               FeatureOptionEntry*** optionList, int* entryCount);

  // The `data` text of the feature's switch of that name and its case of
  // that name, else of the switch's first `case_default`.  On TRUE *text
  // is a new TrackedMalloc text (free with FreeAndNull); on FALSE it is
  // left alone.
  BOOL GetFeatureCaseData(const WCHAR* featureName, const WCHAR* switchName, const WCHAR* caseName,
                          WCHAR** text);

  // The text of the `Select_Command` whose `path` is the selector, in the
  // `Callback` whose `Value` is the id (the list is searched as sorted by
  // value).  Copied into `out`, cut to capacity - 1 units and terminated;
  // TRUE only when a non-empty text was copied.
  BOOL GetStoredCommand(const WCHAR* idText, const WCHAR* selector, WCHAR* out, int capacity);

  // The text of the first command-store option whose `value` is the key,
  // cut to kOptionValueUnits - 1 units; TRUE only when a non-empty text
  // was copied.
  BOOL GetOptionValue(const WCHAR* key, WCHAR* out);

 private:
  void SetFilePath(const WCHAR* filePath);
  BOOL BLoadXmlFile();
  void VSelectHelperNodes();

  // The element of the list whose `name` child's text is the name, ignoring
  // case; the search ends at the first element without a name.
  static IXMLDOMNode* FindNodeByName(IXMLDOMNodeList* list, const WCHAR* name);
  // The direct `tag` child of the node whose direct `name` child's text is
  // the wanted name, ignoring case; without a wanted name the first `tag`
  // child.  *ok is FALSE when a selection or an allocation failed.
  static IXMLDOMNode* SelectNamedChild(IXMLDOMNode* node, const WCHAR* tag, const WCHAR* wantedName,
                                       BOOL* ok);
  static BOOL GetCommandByPath(const WCHAR* selector, IXMLDOMNode* callback, WCHAR* out,
                               int capacity);
  // The text of the first `tag` child of the node whose attribute is the
  // key, ignoring case, copied into `out` cut to capacity - 1 units; FALSE
  // when there is none or its text is empty.
  static BOOL CopyKeyedChildText(IXMLDOMNode* node, const WCHAR* tag, const WCHAR* attributeName,
                                 const WCHAR* key, WCHAR* out, size_t capacity);
  static void FillFeatureOptionEntry(IXMLDOMNode* fname, FeatureOptionEntry* entry);
  // The attribute's text as a BSTR for the caller, or NULL when it is
  // missing or not a text.
  static BSTR GetAttributeText(IXMLDOMNode* element, const WCHAR* attributeName);
  // The same as a new TrackedMalloc text, or NULL.
  static WCHAR* GetAttributeTextAlloc(IXMLDOMNode* element, const WCHAR* attributeName);

  int m_iLoaded = 0;
  int m_iComInitialized = 0;
  WCHAR* m_pwszFilePath = nullptr;  // TrackedMalloc
  ComRef<IXMLDOMNodeList> m_callbackList;
  ComRef<IXMLDOMNodeList> m_commandStoreList;
  ComRef<IXMLDOMDocument> m_document;
  ComRef<IXMLDOMNode> m_componentNode;
  ComRef<IXMLDOMNodeList> m_featureList;
};
