/*
 * Checks that spool output can be diverted from the built-in sink to a plug-in, which forwards it
 * to the spooler. A write enters through the procedure table or through the helper, reaches the
 * plug-in's WritePrinter, and goes on to the printer handle kept in the DEVOBJ. The tests compare
 * three places where bytes can end up: the plug-in's record, the spooler's store and the sink. The
 * spooler's state is global, so the fixture resets it before each test body.
 */
#include "platform/unidrv/spoolroute.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/spooler/spooler_testing.h"
#include "platform/spooler/winspool.h"
#include "platform/unidrv/driverhelper.h"
#include "platform/unidrv/spoolsink.h"

namespace {

// A plug-in that takes the spool output: its WritePrinter passes the bytes
// to the spooler, and reports the count the test asks for (the spooler's by
// default).
class SpoolingPlugin final : public IPrintOemUni2 {
 public:
  // Holds one entry per call, so a test can see how the output was split as well as what it
  // contained.
  std::vector<std::string> received;
  long reportedCount = -1;  // -1: the spooler's count

  // The result and the count are independent: the HRESULT follows the spooler's BOOL, while
  // reportedCount replaces only the number. With reportedCount at 1 and a 3-byte write, the
  // spooler is handed all 3 bytes and the caller is told 1, still with S_OK.
  HRESULT STDMETHODCALLTYPE WritePrinter(PDEVOBJ pdevobj, PVOID pBuf, DWORD cbBuffer,
                                         PDWORD pcbWritten) override {
    // The length is passed explicitly because spool data needn't be terminated and may contain
    // zero bytes.
    received.emplace_back(static_cast<const char*>(pBuf), cbBuffer);
    DWORD written = 0;
    const BOOL ok = ::WritePrinter(pdevobj->hPrinter, pBuf, cbBuffer, &written);
    *pcbWritten = reportedCount >= 0 ? static_cast<DWORD>(reportedCount) : written;
    return ok ? S_OK : E_FAIL;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The reference counts are constant because the fixture owns the plug-in by value; Release must
  // not delete it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetInfo(DWORD, PVOID, DWORD, PDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DevMode(DWORD, POEMDMPARAM) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnableDriver(DWORD, DWORD, DRVENABLEDATA*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DisableDriver() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnablePDEV(PDEVOBJ, PWSTR, ULONG, HSURF*, ULONG, GDIINFO*, ULONG,
                                       DEVINFO*, DRVENABLEDATA*, PDEVOEM*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DisablePDEV(PDEVOBJ) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ResetPDEV(PDEVOBJ, PDEVOBJ) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PublishDriverInterface(IUnknown*) override { return E_NOTIMPL; }
  // S_FALSE claims no method, not even WritePrinter, so the routing tested here can't depend on
  // this answer.
  HRESULT STDMETHODCALLTYPE GetImplementedMethod(PSTR) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE DriverDMS(PVOID, PVOID, DWORD, PDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CommandCallback(PDEVOBJ, DWORD, DWORD, PDWORD, INT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ImageProcessing(PDEVOBJ, PBYTE, BITMAPINFOHEADER*, PBYTE, DWORD,
                                            PIPPARAMS, PBYTE*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FilterGraphics(PDEVOBJ, PBYTE, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Compression(PDEVOBJ, PBYTE, PBYTE, DWORD, DWORD, INT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE HalftonePattern(PDEVOBJ, PBYTE, DWORD, DWORD, DWORD, DWORD, PBYTE,
                                            DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE MemoryUsage(PDEVOBJ, POEMMEMORYUSAGE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TTYGetInfo(PDEVOBJ, DWORD, PVOID, DWORD, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DownloadFontHeader(PDEVOBJ, PUNIFONTOBJ, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DownloadCharGlyph(PDEVOBJ, PUNIFONTOBJ, HGLYPH, PDWORD,
                                              DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE TTDownloadMethod(PDEVOBJ, PUNIFONTOBJ, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE OutputCharStr(PDEVOBJ, PUNIFONTOBJ, DWORD, DWORD, PVOID) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SendFontCmd(PDEVOBJ, PUNIFONTOBJ, PFINVOCATION) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE TextOutAsBitmap(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*,
                                            BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX) override {
    return E_NOTIMPL;
  }
};

class SpoolRouteTest : public ::testing::Test {
 protected:
  // The order matters: the printer must be defined before it can be opened, and hPrinter must be
  // set before the first routed write, since the plug-in takes its handle from there. Routing
  // comes last, on top of the attached helper.
  void SetUp() override {
    spooler_testing::Reset();
    spooler_testing::PrinterDef p;
    p.name = u"QV Printer";
    spooler_testing::AddPrinter(p);
    std::u16string name = p.name;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
    devobj_.hPrinter = printer_;
    helper_.Attach(devobj_, sink_);
    unidrv::RouteSpoolToPlugin(devobj_, &plugin_);
  }
  void TearDown() override {
    // The route goes before the handle it leads to is closed. One test has already unrouted by
    // then, so UnrouteSpool must accept a second call.
    unidrv::UnrouteSpool(devobj_);
    ClosePrinter(printer_);
  }
  std::string Spooled() {
    auto bytes = spooler_testing::WrittenBytes(printer_);
    return std::string(bytes.begin(), bytes.end());
  }

  HANDLE printer_ = nullptr;
  DEVOBJ devobj_{};
  unidrv::SpoolSink sink_;
  unidrv::DriverHelper helper_;
  SpoolingPlugin plugin_;
};

TEST_F(SpoolRouteTest, BothWritePathsGoThroughThePluginToTheSpooler) {
  char a[] = "@PJL", b[] = "XL";
  // Sizes leave out the terminator, so 4 covers exactly "@PJL".
  EXPECT_EQ(devobj_.pDrvProcs->DrvWriteSpoolBuf(&devobj_, a, 4), 4u);
  DWORD written = 0;
  EXPECT_EQ(helper_.DrvWriteSpoolBuf(&devobj_, b, 2, &written), S_OK);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(plugin_.received, (std::vector<std::string>{"@PJL", "XL"}));
  EXPECT_EQ(Spooled(), "@PJLXL");
  // Routed bytes bypass the sink altogether instead of being copied to both places.
  EXPECT_EQ(sink_.WriteCount(), 0u);
}

TEST_F(SpoolRouteTest, ThePluginsCountIsWhatUnidrvSees) {
  plugin_.reportedCount = 1;
  char a[] = "abc";
  // The table route returns the plug-in's count unchanged, even though it is short.
  EXPECT_EQ(devobj_.pDrvProcs->DrvWriteSpoolBuf(&devobj_, a, 3), 1u);
  DWORD written = 0;
  // The helper turns a short count into E_FAIL despite the plug-in's S_OK, yet still hands the
  // count of 1 to the caller.
  EXPECT_EQ(helper_.DrvWriteSpoolBuf(&devobj_, a, 3, &written), E_FAIL);
  EXPECT_EQ(written, 1u);
}

TEST_F(SpoolRouteTest, WithoutTheRouteTheBytesLandInTheSpoolSink) {
  // Removing the route restores the sink set by Attach, so the spooler gets nothing although its
  // printer is still open.
  unidrv::UnrouteSpool(devobj_);
  char a[] = "abc";
  EXPECT_EQ(devobj_.pDrvProcs->DrvWriteSpoolBuf(&devobj_, a, 3), 3u);
  EXPECT_TRUE(plugin_.received.empty());
  EXPECT_EQ(sink_.WriteCount(), 1u);
  EXPECT_EQ(Spooled(), "");
}

// The spooler's sink may be a file that takes each write as it comes.
TEST_F(SpoolRouteTest, SpoolOutputStreamsIntoAFile) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // The write succeeds only if the whole chunk is taken and flushed; a partial fwrite is reported
  // as failure.
  ASSERT_TRUE(spooler_testing::SetWriteSink(printer_, [file](const BYTE* bytes, DWORD size) {
    return std::fwrite(bytes, 1, size, file) == size && std::fflush(file) == 0;
  }));
  char a[] = "page one;", b[] = "page two";
  devobj_.pDrvProcs->DrvWriteSpoolBuf(&devobj_, a, 9);
  // The position is checked after each write to show that the bytes arrive at once: 9 after the
  // first, 9 + 8 = 17 after the second.
  EXPECT_EQ(std::ftell(file), 9);
  devobj_.pDrvProcs->DrvWriteSpoolBuf(&devobj_, b, 8);
  EXPECT_EQ(std::ftell(file), 17);
  EXPECT_EQ(Spooled(), "");  // nothing held by the spooler
  // C requires repositioning between writing and reading the same stream; rewind does that and
  // returns to the start.
  std::rewind(file);
  char back[32] = {};
  EXPECT_EQ(std::fread(back, 1, sizeof back, file), 17u);
  EXPECT_STREQ(back, "page one;page two");
  // The lambda holds the raw FILE pointer, so it is detached before the file is closed; a later
  // write would otherwise use a closed stream.
  spooler_testing::SetWriteSink(printer_, nullptr);
  std::fclose(file);
}

}  // namespace
