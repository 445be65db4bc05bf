# Model installation: the hub client speaks HTTP through libcurl and checks downloads with libcrypto.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(CRYPTO REQUIRED IMPORTED_TARGET libcrypto)
target_link_libraries(KessaEngines PUBLIC PkgConfig::CURL PkgConfig::CRYPTO ${CMAKE_DL_LIBS})
