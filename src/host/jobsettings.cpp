/*
 * Turns one job description into settings of three forms: a DEVMODEW built from zero, a flat list
 * of feature and option pairs, and edits to a PrivateDevmode record that the caller owns. The
 * functions share no state; they meet only in the values handed on, such as the list from
 * CurrentOptions, whose order decides what CurrentOption finds.
 */
#include "host/jobsettings.h"

#include <cstring>

#include "platform/base/paths.h"
#include "platform/base/wstr.h"

namespace host {

DEVMODEW MakePublicDevmode(const JobDescription& job, std::uint32_t resolution,
                           const std::u16string& printerName) {
  DEVMODEW dm;
  // Clears padding and the fields not set below, so dmDriverExtra stays 0.
  std::memset(&dm, 0, sizeof dm);
  wstr::Copy(dm.dmDeviceName, CCHDEVICENAME, printerName.c_str());
  dm.dmSpecVersion = DM_SPECVERSION;
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES |
                DM_PRINTQUALITY | DM_COLOR | DM_DUPLEX | DM_YRESOLUTION | DM_COLLATE |
                DM_FORMNAME;
  const PaperInfo* paper = FindPaper(job.paper);
  dm.dmOrientation = job.orientation == Orientation::kPortrait ? DMORIENT_PORTRAIT : DMORIENT_LANDSCAPE;
  dm.dmPaperSize = paper->dmPaperSize;
  // The paper's own width and length are stored for landscape too; dmOrientation alone carries the
  // turn.
  dm.dmPaperWidth = paper->widthTenthsMm;
  dm.dmPaperLength = paper->lengthTenthsMm;
  dm.dmScale = 100;
  dm.dmCopies = static_cast<SHORT>(job.copies);
  // A positive dmPrintQuality is a resolution in dpi and negative values name quality levels, so
  // the resolution must not exceed 32767, the largest SHORT.
  dm.dmPrintQuality = static_cast<SHORT>(resolution);
  dm.dmYResolution = static_cast<SHORT>(resolution);
  dm.dmColor = job.color ? DMCOLOR_COLOR : DMCOLOR_MONOCHROME;
  dm.dmDuplex = job.duplex == Duplex::kSimplex    ? DMDUP_SIMPLEX
                : job.duplex == Duplex::kLongEdge ? DMDUP_VERTICAL
                                                  : DMDUP_HORIZONTAL;
  dm.dmCollate = job.collate ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
  dm.dmTTOption = DMTT_DOWNLOAD;
  wstr::Copy(dm.dmFormName, CCHFORMNAME, paths::Utf16(paper->name).c_str());
  return dm;
}

std::uint32_t JobResolution(const PrinterDescription& printer, const JobDescription& job) {
  return job.resolution.value_or(printer.resolution);
}

std::vector<GpdOption> CurrentOptions(const PrinterDescription& printer, const JobDescription& job) {
  std::vector<GpdOption> out = printer.features;
  if (!job.color) {
    out.push_back({"ColorMode", "Mono"});
    out.push_back({"QVColorMode", "MONOCHROME_MODE"});
  }
  out.insert(out.end(), job.features.begin(), job.features.end());
  return out;
}

std::string CurrentOption(const std::vector<GpdOption>& options, std::string_view feature) {
  std::string current;
  for (const GpdOption& o : options) {
    // No break at a match: with ColorMode=Color followed by ColorMode=Mono the loop ends with
    // Mono.
    if (o.feature == feature) current = o.option;
  }
  return current;
}

// Without a watermark or storage request the matching fields of the record keep their values.
void ApplyPrivateSettings(const JobDescription& job, PrivateDevmode* record) {
  if (job.watermark) {
    record->SetText(kPdmWatermarkText, paths::Utf16(job.watermark->text).c_str());
    record->SetText(kPdmWatermarkSettingsText, paths::Utf16(job.watermark->text).c_str());
    record->SetDword(kPdmWatermarkOnPages, 1);
  }
  if (job.storage) {
    // Modes as the job-storage dialog stores them.
    const std::string& m = job.storage->mode;
    // A mode other than the three named ones is stored as 4.
    const DWORD mode = m == "proof" ? 1 : m == "private" ? 2 : m == "public" ? 3 : 4;
    record->SetDword(kPdmJobStorageInstalled, 1);
    record->SetDword(kPdmJobStorageMode, mode);
    record->SetDword(kPdmJobTypeCode, 2);
    if (!job.storage->pin.empty()) {
      record->SetDword(kPdmPinRequired, 1);
      // Stored as a number, so "0042" becomes 42; stoul throws if the text does not begin with a
      // number.
      record->SetDword(kPdmPin, static_cast<DWORD>(std::stoul(job.storage->pin)));
    }
    record->SetText(kPdmJobStorageUserName, paths::Utf16(job.user).c_str());
    const std::string name = job.storage->name.empty() ? job.document : job.storage->name;
    record->SetText(kPdmJobName, paths::Utf16(name).c_str());
    record->SetDword(kPdmUseJobName, 1);
  }
}

}  // namespace host
