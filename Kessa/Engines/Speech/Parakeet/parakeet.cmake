# The neural recogniser's runtime: matrix products through OpenBLAS, the FFT through FFTW (single precision).
pkg_check_modules(OPENBLAS REQUIRED IMPORTED_TARGET openblas)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
target_link_libraries(KessaEngines PUBLIC PkgConfig::OPENBLAS PkgConfig::FFTW3F)
