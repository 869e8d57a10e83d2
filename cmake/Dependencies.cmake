find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
find_package(nlohmann_json 3 REQUIRED)
find_package(CLI11 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(CURL REQUIRED)
if(ZANDREL_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(ZANDREL_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# ATen from Debian's libtorch. Only the compute library links it; nothing on the
# executable's side may name this target.
find_library(ZANDREL_TORCH_CPU torch_cpu REQUIRED)
find_library(ZANDREL_C10 c10 REQUIRED)
add_library(zandrel_aten INTERFACE)
target_include_directories(zandrel_aten SYSTEM INTERFACE /usr/include/torch/csrc/api/include)
target_link_libraries(zandrel_aten INTERFACE ${ZANDREL_TORCH_CPU} ${ZANDREL_C10})
# at::parallel_for is an inline template that spreads work over ATen's OpenMP threads only in
# code compiled with OpenMP; without it every "parallel" loop of ours runs on the calling thread.
find_package(OpenMP REQUIRED COMPONENTS CXX)
target_link_libraries(zandrel_aten INTERFACE OpenMP::OpenMP_CXX)

# Media: images, audio, video frames and PDF pages.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZANDREL_MEDIA_LIBS REQUIRED IMPORTED_TARGET
  libpng libjpeg libtiff-4 libwebp OpenEXR sndfile soxr
  libavformat libavcodec libavutil libswscale libswresample poppler-cpp)
