# The neural recogniser's runtime: its 8-bit, bfloat16 and float products through oneDNN, the FFT
# through FFTW (single precision). oneDNN runs on OpenMP, whose thread count the runtime sets.
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
find_package(dnnl REQUIRED CONFIG)
find_package(OpenMP REQUIRED COMPONENTS CXX)
target_link_libraries(KessaEngines PUBLIC PkgConfig::FFTW3F PRIVATE DNNL::dnnl OpenMP::OpenMP_CXX)
# The encoder's element-wise kernels are written to vectorise; a float compare that may not trap is
# what lets the compiler turn their clamps into vector selects. No value changes.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/ParakeetEncoder.cpp PROPERTIES COMPILE_OPTIONS -fno-trapping-math)
