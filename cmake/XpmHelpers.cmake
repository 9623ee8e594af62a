# SPDX-License-Identifier: MIT
# Options every target of the project shares: language level, warnings and the
# sanitizer builds. Everything links xpm_options.
add_library(xpm_options INTERFACE)
add_library(Quillon::xpm_options ALIAS xpm_options)
target_compile_features(xpm_options INTERFACE cxx_std_20)
target_compile_options(xpm_options INTERFACE
  $<BUILD_INTERFACE:-Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion>)
target_include_directories(xpm_options INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
  $<INSTALL_INTERFACE:include/quillon-xpm>)

if(XPM_SANITIZE)
  set(xpm_san_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer)
  add_compile_options(${xpm_san_flags})
  add_link_options(${xpm_san_flags})
endif()
if(XPM_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Symbols are hidden unless a header marks them (codec/export.h, the
# contract's types in host/quillon_kernel.h), so that the shared codec module
# exports only its public face.
function(xpm_hide_symbols name)
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                           VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# xpm_add_library(name SOURCES... [DEPS targets...])
function(xpm_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  add_library(Quillon::${name} ALIAS ${name})
  target_link_libraries(${name} PUBLIC xpm_options ${ARG_DEPS})
  xpm_hide_symbols(${name})
endfunction()
