# The neural recogniser's runtime: its 8-bit, bfloat16 and float products through oneDNN, the front
# end's and decoder's small serial ones through OpenBLAS, the FFT through FFTW (single precision).
# oneDNN runs on OpenMP, whose thread count the runtime sets.
pkg_check_modules(OPENBLAS REQUIRED IMPORTED_TARGET openblas)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
find_package(dnnl REQUIRED CONFIG)
find_package(OpenMP REQUIRED COMPONENTS CXX)
target_link_libraries(KessaEngines PUBLIC PkgConfig::OPENBLAS PkgConfig::FFTW3F PRIVATE DNNL::dnnl OpenMP::OpenMP_CXX)
