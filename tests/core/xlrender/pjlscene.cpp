/*
 * Sets up what a PJL test runs against and takes it down again. SetUp resets the platform fakes,
 * registers a printer with one job, then ties the device object to a fresh block and to the sink.
 * Tests adjust the job, printer data or files before they write, and Spooled returns what reached
 * the sink.
 */
#include "tests/core/xlrender/pjlscene.h"

#include "platform/loader/loader_testing.h"
#include "platform/locale/locale_testing.h"
#include "platform/registry/registry_testing.h"
#include "platform/rpc/rpc_testing.h"
#include "platform/spooler/winspool.h"
#include "platform/sysinfo/sysinfo_testing.h"
#include "platform/time/time_testing.h"
#include "platform/version/version_testing.h"
#include "platform/winsock/winsock_testing.h"
#include "shared/systemenvironment_testing.h"

namespace pjlscene {

void PJLScene::SetUp() {
  spooler_testing::Reset();
  registry_testing::Reset();
  winsock_testing::Reset();
  sysinfo_testing::Reset();
  locale_testing::Reset();
  time_testing::Reset();
  time_testing::SetTimeZoneBias(-60);  // UTC+1
  rpc_testing::Reset();
  version_testing::Reset();
  loader_testing::Reset();
  systemenvironment_testing::ResetCaches();

  spooler_testing::PrinterDef p;
  p.name = kPrinter;
  p.port = u"IP_10.1.2.3";
  spooler_testing::AddPrinter(p);
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer_, nullptr));
  AddJob(DefaultJob());

  block_ = std::make_unique<OEMPDEV>();
  block_->dwSignature = OEMPDEV_SIGNATURE;
  block_->pOEMHelp = &helper_;
  block_->dwJobId = kJobId;
  block_->dwPJLEncoding = kEncoding7Bit;
  // Points into the block itself, so edits through settings() show up through pSettings. A copied
  // block would still point at the old one's settings.
  block_->pSettings = &block_->abSettings;
  helper_.Attach(devobj_, sink_);
  devobj_.pdevOEM = block_.get();
  devobj_.hPrinter = printer_;
}

void PJLScene::TearDown() {
  helper_.Detach(devobj_);
  ClosePrinter(printer_);
  time_testing::Reset();
  systemenvironment_testing::ResetCaches();
}

spooler_testing::JobDef PJLScene::DefaultJob() const {
  spooler_testing::JobDef job;
  job.id = kJobId;
  job.machineName = u"\\\\WS01";
  job.userName = u"alice";
  job.document = u"Report";
  job.datatype = u"NT EMF 1.008";
  // The third field is the weekday, the fourth the day: Wednesday 3 July 2024. Read as UTC, the
  // -60 bias makes it 00:45:30 on 4 July local time.
  job.submitted = SYSTEMTIME{2024, 7, 3, 3, 23, 45, 30, 0};
  return job;
}

void PJLScene::AddJob(const spooler_testing::JobDef& job) {
  spooler_testing::AddJob(kPrinter, job);
}

void PJLScene::SetGuid(const std::u16string& guid) {
  spooler_testing::SetPrinterData(kPrinter, u"QVPresetRoot", u"QVRestrictedUserGuid",
                                  typedvalue::Text(guid));
}

void PJLScene::SetNetWareUserName(const std::string& name) {
  root_.WriteFile(u"C:\\Windows\\qvmnwun.ini", "[NWUSERNAME]\r\nNWUSERNAME=" + name + "\r\n");
  // Comes after the write, so that a value cached earlier can't hide the new file.
  systemenvironment_testing::ResetCaches();
}

std::string PJLScene::Spooled() const {
  const auto bytes = sink_.Bytes();
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace pjlscene
