// Cost per element of the collection operations, at 1,000 and 1,000,000 elements. Each
// benchmark reports "per_element" (seconds per element); bench/collections.sh compares the two
// sizes of the same run.
#include <benchmark/benchmark.h>

#include "collections/ElementContainer.h"
#include "core/Core.h"
#include "kinds/Kinds.h"

using namespace ORV2;

namespace {

// Adds a "per_element" counter worth n. kIsIterationInvariantRate multiplies n by the iteration
// count and divides by the elapsed time, and kInvert turns that rate into seconds per element. For
// example, n = 1000 over 500 iterations in 0.01 s gives 5e7 elements per second, which is reported
// as 2e-8.
void PerElement(benchmark::State& state, int64_t elements) {
  state.counters["per_element"] = benchmark::Counter(static_cast<double>(elements),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// Returns null when the Core cannot create the container, so every caller checks for null before
// use.
ElementContainer* NewContainer() {
  auto* container = CreateElement<ElementContainer>(GetCore());
  if (container != nullptr) container->SetEntryMode(EntryModeValues);
  return container;
}

// A container whose list form holds n values (and no array form).
ElementContainer* FilledContainer(int64_t n) {
  // Fills the list through an EditList iterator. If no iterator is given, the loop never runs and
  // an empty container is returned, which the benchmarks then catch by a count check or an empty
  // walk.
  ElementContainer* container = NewContainer();
  if (container == nullptr) return nullptr;
  Iterator* view = container->GetIterator(ElementContainer::EditList, nullptr);
  for (int64_t i = 0; view != nullptr && i < n; ++i) view->Append(ValueEntry(static_cast<int32_t>(i)));
  container->ReleaseIterator(&view);
  return container;
}

void Fail(benchmark::State& state, const char* what) { state.SkipWithError(what); }

void BM_AppendThroughListIterator(benchmark::State& state) {
  const int64_t n = state.range(0);
  for (auto _ : state) {
    // Creating the container and fetching the iterator happen with the timer paused, so only the n
    // appends below are measured.
    state.PauseTiming();
    ElementContainer* container = NewContainer();
    Iterator* view = container != nullptr ? container->GetIterator(ElementContainer::EditList, nullptr) : nullptr;
    if (view == nullptr) {
      Fail(state, "no list view");
      break;
    }
    state.ResumeTiming();
    for (int64_t i = 0; i < n; ++i) view->Append(ValueEntry(static_cast<int32_t>(i)));
    // The count check, the iterator release and the container release all fall outside the timed
    // part.
    state.PauseTiming();
    if (view->GetCount() != static_cast<uint32_t>(n)) Fail(state, "appends lost");
    container->ReleaseIterator(&view);
    container->Release();
    state.ResumeTiming();
  }
  PerElement(state, n);
}

void BM_ConvertListToArray(benchmark::State& state) {
  const int64_t n = state.range(0);
  ElementContainer* container = FilledContainer(n);
  if (container == nullptr) {
    Fail(state, "no container");
    return;
  }
  for (auto _ : state) {
    // Only this call is timed, so each round measures one full list-to-array conversion of n
    // values.
    Iterator* view = container->GetIterator(ElementContainer::ReadArray, nullptr);  // builds the array form
    state.PauseTiming();
    // Both a missing view and a count other than n count as a failed conversion.
    if (view == nullptr || view->GetCount() != static_cast<uint32_t>(n)) {
      Fail(state, "conversion failed");
      break;
    }
    container->ReleaseIterator(&view);
    // A change through the list drops the array form, so the next round converts again.
    Iterator* edit = container->GetIterator(ElementContainer::EditList, nullptr);
    edit->Append(ValueEntry(0));
    edit->Remove();
    container->ReleaseIterator(&edit);
    state.ResumeTiming();
  }
  container->Release();
  PerElement(state, n);
}

// The container is filled once before the loop, so each timed round is one full pass over the same
// n values through a view of the given kind.
void Walk(benchmark::State& state, uint32_t kind) {
  const int64_t n = state.range(0);
  ElementContainer* container = FilledContainer(n);
  if (container == nullptr) {
    Fail(state, "no container");
    return;
  }
  for (auto _ : state) {
    Iterator* view = container->GetIterator(kind, nullptr);
    if (view == nullptr) {
      Fail(state, "no view");
      break;
    }
    intptr_t sum = 0;
    // The entries are summed and passed to DoNotOptimize so the compiler cannot drop the walk.
    for (view->First(); !view->IsAtEnd(); view->Next()) sum += reinterpret_cast<intptr_t>(view->GetCurrent());
    benchmark::DoNotOptimize(sum);
    container->ReleaseIterator(&view);
  }
  container->Release();
  PerElement(state, n);
}

void BM_WalkList(benchmark::State& state) { Walk(state, ElementContainer::EditList); }
void BM_WalkArray(benchmark::State& state) { Walk(state, ElementContainer::ReadArray); }

}  // namespace

// Each benchmark runs at both sizes, and the per-element counters of the two runs are what get
// compared.
BENCHMARK(BM_AppendThroughListIterator)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertListToArray)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkList)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkArray)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  // The Core must be running before any benchmark, since containers are created from GetCore(); it
  // is stopped only after every benchmark has run.
  if (StartCore() == nullptr) return 1;
  benchmark::Initialize(&argc, argv);
  // Any argument that the benchmark library does not recognise ends the run with exit code 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  StopCore();
  return 0;
}
