#include <torch/version.h>
extern "C" __attribute__((visibility("default"))) const char* zandrel_compute_placeholder() { return TORCH_VERSION; }
