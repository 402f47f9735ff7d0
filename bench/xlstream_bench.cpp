// Throughput of the PCL XL stream writer: image data blocks and small
// operators through a 4,096-byte buffer into a spool sink.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/pclxl/xlstream.h"
#include "platform/unidrv/spoolsink.h"

namespace {

// Both benchmarks create, fill and close a stream in each iteration, so its setup and closing are
// part of the measured time. The sink is attached to the device object once and emptied in every
// iteration, which keeps the spooled output from piling up.
void BM_ImageData(benchmark::State& state) {
  DEVOBJ devobj{};
  unidrv::SpoolSink sink;
  sink.Attach(devobj);
  std::vector<BYTE> rows(static_cast<size_t>(state.range(0)), 0x5A);
  for (auto _ : state) {
    XLStream* s = XLStreamCreate(XLDefaultBufferSize(), XLFlushToSpool, nullptr);
    s->user = &devobj;
    XLReadImage(s, 0, 16, 0);
    XLWriteData(s, rows.data(), static_cast<DWORD>(rows.size()));
    benchmark::DoNotOptimize(XLStreamClose(s));
    sink.Clear();
  }
  // Only the row bytes count, whatever else the stream writes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ImageData)->Arg(4096)->Arg(1 << 20);

void BM_SmallOperators(benchmark::State& state) {
  DEVOBJ devobj{};
  unidrv::SpoolSink sink;
  sink.Attach(devobj);
  for (auto _ : state) {
    XLStream* s = XLStreamCreate(XLDefaultBufferSize(), XLFlushToSpool, nullptr);
    s->user = &devobj;
    for (int i = 0; i < 100; ++i) {
      XLSetCursor(s, static_cast<SHORT>(i), 10);
      XLSetROP(s, 204);
    }
    benchmark::DoNotOptimize(XLStreamClose(s));
    sink.Clear();
  }
  // 100 passes of two calls make 200 operators an iteration.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 200);
}
BENCHMARK(BM_SmallOperators);

}  // namespace
