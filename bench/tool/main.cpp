// pt-tool-bench: the tool's own functions under Google Benchmark, both windows offscreen as in the
// program. Prints "NAME.FIGURE VALUE" lines (SampleReporter).
#include "Application.h"
#include "SampleReporter.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    SampleReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
