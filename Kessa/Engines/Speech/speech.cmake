# The speech layer: PocketSphinx recognition and keyword spotting, WebRTC voice detection and
# espeak-ng pronunciations, all from Debian packages.
pkg_check_modules(POCKETSPHINX REQUIRED pocketsphinx)
pkg_check_modules(SPHINXBASE REQUIRED sphinxbase)
pkg_check_modules(WEBRTC_AUDIO_PROCESSING REQUIRED IMPORTED_TARGET webrtc-audio-processing)
pkg_check_modules(ESPEAK_NG REQUIRED IMPORTED_TARGET espeak-ng)
# Debian's pocketsphinx.pc names an include folder that does not exist; keep only the real ones.
set(KESSA_SPHINX_INCLUDES)
foreach(folder ${POCKETSPHINX_INCLUDE_DIRS} ${SPHINXBASE_INCLUDE_DIRS})
  if(EXISTS ${folder})
    list(APPEND KESSA_SPHINX_INCLUDES ${folder})
  endif()
endforeach()
list(REMOVE_DUPLICATES KESSA_SPHINX_INCLUDES)
target_include_directories(KessaEngines SYSTEM PUBLIC ${KESSA_SPHINX_INCLUDES})
target_link_libraries(KessaEngines PUBLIC ${POCKETSPHINX_LINK_LIBRARIES} ${SPHINXBASE_LINK_LIBRARIES}
                      PkgConfig::WEBRTC_AUDIO_PROCESSING PkgConfig::ESPEAK_NG)
