// The services object of the plug-in core.
//
// Entry points make one on their stack for the length of a call, and every
// per-device block owns one more.  It reads GPD options and standard
// variables through Unidrv's helper interface, writes to the spool stream,
// loads localized strings from the string-resource component, answers the
// PDL type and the plug-in information query, and owns the component
// libraries that it loads; they are freed with it.
#pragma once

#include <cstddef>

#include "platform/base/windef.h"
#include "platform/gdi/winddi.h"
#include "platform/gdi/wingdi.h"
#include "platform/locale/localeinfo.h"
#include "platform/spooler/winspool.h"
#include "platform/unidrv/printoem.h"

struct OEMPDEV;
class CommandText;
class CQVXmlParserCommon;
class PJLLineBuffer;
struct ComponentDialogRecord;
struct PPStatusRecord;
struct PrivateDevmode;
class CUpgradeSettingsInfo;

// The older record of a convert or merge request as it was read: the
// record in the current layout (stored or converted), NULL when the area
// held nothing usable; and the version it was stored with (the converted
// layout's version for a converted record).
struct PrivateDevmodeInput {
  const PrivateDevmode* record = nullptr;
  DWORD storedVersion = 0;
};

// Units of a GPD option keyword buffer and bytes of its ANSI scratch
// buffer, terminator included.
constexpr size_t kGPDOptionUnits = 256;
// Units of the buffer that LoadStringResource fills.
constexpr size_t kStringResourceUnits = 256;
// Entries of each of the command-expression evaluator's stacks.
constexpr INT kExprStackDepth = 40;

// The user-interface language: GetUserDefaultUILanguage on the first call,
// then the cached value, which the string-loading fallback may replace.
LANGID GetCachedUILanguage();

class CQVCommon {
 public:
  CQVCommon();
  virtual ~CQVCommon();
  CQVCommon(const CQVCommon&) = delete;
  CQVCommon& operator=(const CQVCommon&) = delete;

  // --- GPD options ---------------------------------------------------------
  // The current option keyword of the GPD feature `featureName`: 1 with
  // the keyword in `option` (WCHAR[256]) and its ANSI form in `scratch`
  // (CHAR[256]), -1 when the feature has none (option and scratch then
  // empty).  The block is found from the device object, a wrapper followed
  // to the real block whatever `bWrapped` says.  Before the read, a private
  // DEVMODE area that holds the expanded record is packed in place, so that
  // Unidrv always reads the packed form.
  INT IReadConcealUIGPDOptionFromRender(PDEVOBJ pdevobj, const WCHAR* featureName, WCHAR* option,
                                        CHAR* scratch, BOOL bWrapped);
  // The same read through an explicit block, without the packing.
  INT IReadConcealUIGPDOptionFromRenderEX(PDEVOBJ pdevobj, OEMPDEV* block, const WCHAR* featureName,
                                          WCHAR* option, CHAR* scratch);
  // The position of the feature's current option among `count` keywords
  // (compared exactly).  FALSE without a current option or for a feature
  // name of more than 255 characters (*pIndex untouched), and when no
  // keyword matches (*pIndex = 0).
  BOOL BGetGPDOptionIndex(PDEVOBJ pdevobj, const WCHAR* featureName, const char* const* keywords,
                          DWORD count, DWORD* pIndex, BOOL bWrapped);
  // QVJobByJobOverride is "JBJO", QVBornOnDate is "QVBOD" (any case).
  BOOL BIsJobByJobOverride(PDEVOBJ pdevobj, BOOL bWrapped);
  BOOL BIsBornOnDateEnabled(PDEVOBJ pdevobj, BOOL bWrapped);

  // --- Standard variables --------------------------------------------------
  // Through the block's helper interface when it has one, otherwise
  // through the device object's procedure table.
  BOOL BGetStandardVariable(PDEVOBJ pdevobj, OEMPDEV* block, DWORD index, PVOID buffer, DWORD size,
                            PDWORD pNeeded);
  // The 4-byte value of "TextXRes", "TextYRes", "NumOfCopies",
  // "PhysPaperWidth" or "PhysPaperLength" (exact names); 0 for any other
  // name and for a failed read.
  INT IGetStandardVariableByName(PDEVOBJ pdevobj, OEMPDEV* block, const char* name);

  // --- Spool output --------------------------------------------------------
  // Bytes written through the block's helper interface; 0 without one.
  DWORD WriteToSpool(PDEVOBJ pdevobj, const void* bytes, DWORD count, BOOL bWrapped);
  // The ANSI text without its terminator; TRUE when a byte went out.
  BOOL WriteStringToSpool(PDEVOBJ pdevobj, const char* text, BOOL bWrapped);

  // --- Localized strings ---------------------------------------------------
  // String `id` of the module's string table in the cached user-interface
  // language: its length, with at most count - 1 units and a terminator
  // copied into `buffer`.  Without a block in that language the first
  // string-table name's languages choose one of the same primary language
  // as the user interface, else 1033; that choice becomes the cached
  // language.  0 for an absent or empty string, count 0 and any failure.
  static INT LoadLocalizedString(HMODULE module, UINT id, WCHAR* buffer, INT count);
  // String `id` of the string-resource component into WCHAR[256]; TRUE
  // when it has a length.
  BOOL LoadStringResource(UINT id, WCHAR* buffer);
  // The string-resource component; an owned one is freed with the object.
  // The reference of an owned component is released when another is set.
  void SetStringResourceLibrary(HMODULE module, BOOL owned);
  HMODULE StringResourceLibrary() const { return m_hStringResources; }

  // --- Other services ------------------------------------------------------
  // The PDL type: the printer-data DWORD QVPDLType of the printer when it
  // can be read, otherwise the position of the GPD feature QVPDLType's
  // option among "INVALID_PDL", "PDL_PCL5", "PDL_PCL6", "PDL_PS",
  // "PDL_PCL3", "PDL_QVGL2".  FALSE, *pPdl untouched, when neither answers.
  BOOL GetPDLType(HANDLE hPrinter, DWORD* pPdl, PDEVOBJ pdevobj);
  // Plug-in information for IPrintOemUni::GetInfo: the signature 'QVUI',
  // the interface version, the plug-in version 0x10019 and, on the render
  // side only, that no helper interfaces are requested.
  BOOL OEMGetInfo(DWORD dwInfo, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded, BOOL renderSide);

  // --- Driver component files and spool mode -------------------------------
  // (dependentfiles.cpp, helpfile.cpp, componentlibraries.cpp, spoolmode.cpp)
  // TRUE when a dependent file's upper-cased path (its first 259 units)
  // contains `name`, which is upper-cased in place; FALSE for an empty name.
  static BOOL BIsInDependentFiles(HANDLE printer, WCHAR* name);
  // Maps the string-resource component (INI key Component_R_B) for its
  // resources when none is held, and only from its full path among the
  // dependent files; the object owns it from then on.
  void LoadStringComponent(HANDLE printer);
  // The help path "<temp folder><3 letters><language><3 letters>.CHM::/qvhelp.txt"
  // in a new 520-byte TrackedMalloc block that the caller frees, when the
  // help base name (INI key Component_R_D) is among the dependent files.
  BOOL GetHelpFilePath(HANDLE printer, WCHAR** path);
  // Fills the record's texts and printer handle and calls the event
  // component's BDisplayDialog, when the record's six side offsets are all
  // set.  A dialog that answers 1 keeps its library: *release becomes FALSE.
  void BDisplayComponentDialog(HANDLE printer, ComponentDialogRecord* record, HMODULE module,
                               DWORD flag, BOOL* release);
  // The number of datatypes the print processor offers; 0 for a missing or
  // empty name and when the spooler does not answer.
  DWORD CountPrintProcessorDatatypes(const WCHAR* server, const WCHAR* processorName);
  // Writes the print-processor kind and the spool mode into `settings`
  // from the printer facts in `record` (whose port name is upper-cased and
  // print-processor file name may be rewritten).
  void DecideSpoolMode(HANDLE printer, PPStatusRecord* record, PrivateDevmode* settings);

  // --- Command templates (commandtemplateexpander.cpp) ---------------------
  // The command stored in the XML configuration file for a callback id
  // (decimal text) and selector, expanded into printer bytes.  Without a
  // parser the file named `xmlFileName` is found among the driver's
  // dependent files and read for this call.  *outText becomes a new
  // TrackedMalloc text (free with FreeAndNull) holding the expansion, each
  // zero byte as "$", or NULL when there is no such command or it cannot be
  // expanded.  Answers the length of the expansion in bytes.
  DWORD BExpandXmlCommand(PDEVOBJ pdevobj, OEMPDEV* block, const WCHAR* idText,
                          const WCHAR* selector, char** outText, const WCHAR* xmlFileName,
                          CQVXmlParserCommon* parser);
  // Appends one byte per pair of hexadecimal digits of `digits` (`count`
  // characters; a lone last digit is ignored, any other character counts
  // as 0), a zero byte as "$".  FALSE when memory ran short.
  BOOL ExpandHexToken(const char* digits, size_t count, CommandText* out);

  // Working state of the command-expression evaluator: its operator and
  // value stacks with their depths, zero at construction and again at
  // destruction.
  INT& ExpressionOperatorDepth() { return m_iExprOperatorDepth; }
  CHAR* ExpressionOperators() { return m_achExprOperators; }
  INT& ExpressionValueDepth() { return m_iExprValueDepth; }
  INT* ExpressionValues() { return m_aiExprValues; }

  // --- Forms, paper sizes and media types (qvcommonforms.cpp) --------------
  // The driver's lists through DeviceCapabilitiesW for the device and port:
  // paper names and media-type names in slots of CCHPAPERNAME units, paper
  // codes (WORD) and media-type codes (DWORD).  On TRUE *list is a
  // zero-filled TrackedMalloc block of *count entries and one more (free
  // with FreeAndNull); on FALSE it is NULL.  A failed read of the list (and,
  // for the paper names, of its count) is tried four more times, half a
  // second apart.
  BOOL BGetPaperSizeNames(const WCHAR* device, const WCHAR* port, const DEVMODEW* devmode,
                          int* count, WCHAR** names);
  BOOL BGetPaperSizeIndices(const WCHAR* device, const WCHAR* port, const DEVMODEW* devmode,
                            int* count, WORD** indices);
  BOOL BGetMediaTypeNames(const WCHAR* device, const WCHAR* port, const DEVMODEW* devmode,
                          int* count, WCHAR** names);
  BOOL BGetMediaTypeIndices(const WCHAR* device, const WCHAR* port, const DEVMODEW* devmode,
                            int* count, DWORD** codes);
  // Width (cx) and length (cy) of the paper in tenths of a millimetre: the
  // printer's form of that paper code, or of the record's own paper when
  // the application asks for the form size (a user form, no resizing);
  // else the DEVMODE's paper width and length.  FALSE without the form list.
  BOOL BGetFormSize(HANDLE printer, const DEVMODEW* devmode, WORD paper, SIZE* size,
                    const PrivateDevmode* record);
  // Manual duplex for a paper or media type that the duplex unit cannot
  // take; alternate letterhead off for a paper listed against it.  TRUE
  // when they switched something.
  BOOL BReadFormInfo(OEMPDEV* pdev, PrivateDevmode* record, const DEVMODEW* devmode,
                     HANDLE printer);
  BOOL BReadConstraintFormInfo(OEMPDEV* pdev, const DEVMODEW* devmode, HANDLE printer);
  BOOL BReadMediaTypeInfo(OEMPDEV* pdev, PrivateDevmode* record, const DEVMODEW* devmode,
                          HANDLE printer);
  // A large paper's length and width (tenths of a millimetre) replaced by
  // those of the smaller paper it pairs with, when both are forms of the
  // list.
  void VPairToSmallerPaper(const FORM_INFO_1W* forms, DWORD count, int* length, int* width);
  // The DEVMODE's paper, paired to the smaller one, against a range of
  // inches "minWxminL_maxWxmaxL": 1 inside, 2 outside, 0 for a malformed
  // range.
  INT ICustomSizeInRange(HANDLE printer, const WCHAR* range, const DEVMODEW* devmode);

  // --- Private DEVMODE protocol (qvcommondevmode.cpp) ----------------------
  // Unidrv's DevMode requests: OEMDM_SIZE, OEMDM_DEFAULT, OEMDM_CONVERT and
  // OEMDM_MERGE.  `reserved` is what the COM server passes (0).  FALSE for
  // a bad parameter block, an output area under 5,096 bytes (but for
  // OEMDM_SIZE), an unknown mode, a fresh record that cannot be had, and
  // an output area that can be given neither the result nor the defaults.
  // An unusable input area is no failure: the defaults take its place.
  BOOL OEMDevMode(DWORD mode, OEMDMPARAM* param, DWORD reserved);
  // The block is there, at least sizeof(OEMDMPARAM) bytes, with a printer
  // and a module, an output area when it has a size, and for OEMDM_MERGE
  // an input area.
  BOOL BValidateOEMDMParam(DWORD mode, const OEMDMPARAM* param);
  // Fills `out` with the merge of the input area over the public DEVMODE,
  // or with the defaults when the area is unusable; an older version is
  // converted (and its tray and media values upgraded).  `input`
  // (optional) receives the older record as read; it lives in `older`,
  // which must hold a whole record.  FALSE with ERROR_INVALID_DATA only for
  // a null param or out.
  BOOL BConvertMergePrivateDevmode(OEMDMPARAM* param, PrivateDevmode* out, DWORD mode,
                                   PrivateDevmode* older = nullptr,
                                   PrivateDevmodeInput* input = nullptr);
  // CONVERT, spool mode 1: the public duplex from the record's layout.
  void VDerivePublicDuplex(OEMDMPARAM* param, const PrivateDevmode* record);
  // After a convert or merge: user names, application data, the coupling
  // of paper source and media type, the resolution clamp and the per-user
  // job count.
  void VPostMergePrivateDevmode(DWORD mode, OEMDMPARAM* param, PrivateDevmode* record,
                                const PrivateDevmodeInput& input);
  // Halves the public resolution while the page would exceed 0x7FFF pixels
  // (down to 150 at most), when the older record asks for the clamp.  A
  // quality code (a resolution of 0 or below) is left alone, and the
  // DEVMODEs are written only when the resolution changed.
  void VClampResolutionForPageSize(DWORD mode, OEMDMPARAM* param, const PrivateDevmodeInput& input);
  // The upgrade steps of the request's upgrade object; FALSE without one.
  BOOL SaveSettingsMapForUpgrade(HANDLE printer, int mode, DWORD version);
  BOOL AdjustSettingsForUpgrade(HANDLE printer, DEVMODEW* pub, PrivateDevmode* record);

  // --- XML-driven settings (qvcommonxml.cpp) -------------------------------
  // The full path of a managed printer's XML configuration file among the
  // driver's dependent files, for a name (its first 255 units) that holds
  // ".XML" in any case.  On TRUE *path is a new TrackedMalloc text (free
  // with FreeAndNull).
  BOOL BFindXmlConfigFile(PDEVOBJ pdevobj, const WCHAR* fileName, WCHAR** path);
  // At enable, on the expanded record: the model's manual-duplex feature
  // (manual duplex off when the model has none) and the side offsets of the
  // manual-duplex dialog.  TRUE when a dialog-item entry was applied.
  BOOL BGetXMLSettingsFromRender(PDEVOBJ pdevobj, PrivateDevmode* record);
  // The manual-duplex options of the model into the block; TRUE when the
  // feature has options for it.
  BOOL BGetManualDuplexSettings(PDEVOBJ pdevobj, const WCHAR* fileName, const WCHAR* modelName);
  // The printable-area offset of the device from the margins that the file
  // (a name ending in ".XML") keeps for the paper's size; FALSE, with the
  // offset untouched, when it has none that is four non-negative integers.
  BOOL BReportVZMarginsFromXML(PDEVOBJ pdevobj, const DEVMODEW* devmode, GDIINFO* gdiinfo,
                               const WCHAR* fileName);
  // Whether the printer's model is in a model group of the feature in the
  // file (any printer, managed or not).
  BOOL BIsFeatureSupportForCurrModel(HANDLE printer, const WCHAR* fileName,
                                     const WCHAR* featureName);

  // --- Enable-time reading (rendersettings.cpp) ----------------------------
  // Fills the settings' printer code, colour mode, PDL type and maximum
  // resolution where they are still 0, job storage from JobRetention, the
  // TrueType mode from TTAsBitmapsSetting, the print processor and spool
  // mode; clears manual duplex on an unmanaged printer without it and the
  // block's alternate letterhead without a duplex unit.  FALSE (with
  // ERROR_INVALID_DATA without a block) when nothing could be read.
  BOOL BGetGPDSettingsFromRender(PDEVOBJ pdevobj, PrivateDevmode* settings, BOOL bWrapped);
  // The print-processor facts of PRINTER_INFO_2 and the spool-mode
  // decision on them (taken also when the read fails); TRUE when read.
  BOOL BGetPPStatusFromRender(PDEVOBJ pdevobj, PrivateDevmode* settings);

  // --- Per-device settings at enable (qvcommonpdev.cpp) --------------------
  // Text-as-black, job accounting, PJL encoding, the device render type,
  // poster printing and, on an unmanaged printer, manual duplex off without
  // the feature, from the GPD into the block.  FALSE only without a block.
  BOOL BGetPDEVSettingsFromGPD(PDEVOBJ pdevobj, BOOL bWrapped);
  // TRUE when the machine's list of borderless forms names `formName`.
  BOOL BIsBorderlessForm(const WCHAR* formName);
  // The printer-data switches "CalvDisableColor" and
  // "CalvDisableJobRetention" of a managed printer applied to the settings
  // and the public DEVMODE; TRUE when they changed anything.
  BOOL VApplyCalvDisableFlags(PDEVOBJ pdevobj, PrivateDevmode* settings);

  // --- PJL job identity (xlrender/jobidentity.cpp) --------------------------
  // Appends @PJL SET STRINGCODESET=UTF8.
  void FormatStringCodeSetPJL(PDEVOBJ pdevobj, PJLLineBuffer& buffer);
  // The user name for a quoted PJL value: the NetWare user name when the
  // file holds one, else `name`; cleaned for the block's encoding; with a
  // printer handle, an empty name becomes string 174 of the string-resource
  // component, else "UNTITLED".  A UTF-8 TrackedMalloc text (free with
  // FreeAndNull), uncut; NULL for a missing block or name or a failed
  // conversion.
  char* PreparePJLUserName(OEMPDEV* block, const WCHAR* name, HANDLE printer);
  // The same for the device object's real block and printer.
  char* PreparePJLUserNameForDevice(PDEVOBJ pdevobj, const WCHAR* name, BOOL bWrapped);
  // Callback id 5: the USERNAME line and, without job storage, the JOBNAME
  // line of the document name, in one spool write; nothing at all when
  // the settings ask for no USERNAME line.
  void WriteJobNamePJL(PDEVOBJ pdevobj, const PrivateDevmode* settings, BOOL bWrapped);

  // --- Job accounting (xlrender/jobaccounting.cpp) --------------------------
  // Appends the accounting lines of the block's mode and writes the job-
  // notification record.  FALSE, nothing appended or written, without a
  // printer, block, settings or job information, or when a fact cannot be
  // had.  `reserved` is 0.
  BOOL WriteAccountingPJL(OEMPDEV* block, PDEVOBJ pdevobj, const PrivateDevmode* settings,
                          PJLLineBuffer& buffer, DWORD reserved);

  // --- Job storage (xlrender/jobstorage.cpp) --------------------------------
  // Callback id 4: the HOLD lines of the job-storage mode, once per
  // document, and the per-user job counter.
  void WriteJobStoragePJL(PDEVOBJ pdevobj, const PrivateDevmode* settings, BOOL bWrapped);
  // Escape 3900: the 100-byte job-storage record into `output`.  0 without
  // an output or for one smaller than the record; else 1.  Other escape
  // codes do nothing (1).
  INT ReadJobStorageSettings(PDEVOBJ pdevobj, OEMPDEV* block, PrivateDevmode* settings,
                             HANDLE printer, ULONG escape, DWORD inputSize, const void* input,
                             DWORD outputSize, void* output);

  // --- Device-setting lines (xlrender/devicesettingpjl.cpp) -----------------
  // MULTIPAGE, MANUALDUPLEX, MEDIAWIDTHSENSOR and the two
  // PROCESSINGADJUSTMENT lines, each to the spool.
  void WriteMultiPagePJL(PDEVOBJ pdevobj, BOOL bWrapped);
  void WriteManualDuplexPJL(PDEVOBJ pdevobj, BOOL bWrapped);
  void WriteMediaWidthSensorCmd(PDEVOBJ pdevobj, BOOL bWrapped);
  void WriteProcessingAdjustmentPJL(PDEVOBJ pdevobj, const PrivateDevmode* settings, BOOL bWrapped);
  // The USAGE line (ending in CR LF) as a TrackedMalloc text in *line (free
  // with FreeAndNull); NULL when none was made.
  void WriteUsagePJL(OEMPDEV* block, const PrivateDevmode* settings, const DEVMODEW* devmode,
                     HANDLE printer, const WCHAR* optionKeyword, PDEVOBJ pdevobj, char** line);
  // Appends the DMINFO line of the job's submission time; FALSE without a
  // printer, block or job information.
  BOOL WriteDMInfoPJL(OEMPDEV* block, PDEVOBJ pdevobj, PJLLineBuffer& buffer);

  // --- Per-user PJL insertion (xlrender/userpjlinsertion.cpp) --------------
  // Callback id 33: the bytes of the insertion file that the settings name
  // (through the per-user key's "BCM" subkey) go to the spool unchanged.
  void WriteUserPJLInsertion(PDEVOBJ pdevobj, const PrivateDevmode* settings, BOOL bWrapped);

 private:
  HMODULE m_hStringResources;
  INT m_iExprOperatorDepth;
  CHAR m_achExprOperators[kExprStackDepth];
  INT m_iExprValueDepth;
  INT m_aiExprValues[kExprStackDepth];
  BOOL m_bStringResourcesOwned;
  // The upgrade object of the convert or merge request in progress.
  CUpgradeSettingsInfo* m_pUpgradeSettings = nullptr;
};
