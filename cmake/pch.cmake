# Precompiled headers: the standard, Qt and gtest headers most sources
# include are parsed once per build instead of once per source (about half
# the compile time of a small source under the sanitizers).
#
# Qt's headers define `signals`, `slots` and `emit` as macros, and some of our
# sources that never see Qt use those words as names: a source gets the
# headers with Qt only when it includes a Qt header itself or through our own
# headers, and gtest's only when it includes gtest itself. Four headers are
# made, each by a target of its own (ovik_pch_std, ovik_pch_qt, and with gtest
# ovik_pch_test, ovik_pch_test_qt), all with what ovik_platform is built with:
# GCC uses a precompiled header only where every macro defined when it was
# made is defined alike, and every library and test has ovik_platform's Qt
# definitions. The build fails (-Winvalid-pch with -Werror) where one would
# not be used.
#
# On by default in Debug builds (the sanitizer builds the tests run in) with
# GCC; off under ccache, which compiles precompiled headers uncached and
# which already spares the parsing (those builds also keep every source
# compiling on its own includes), and off in optimised builds: GCC 12 loses
# the system-header mark of a precompiled libstdc++ and then reports its
# false -Warray-bounds and kin inside it at -O2.
set(_ovik_pch_default OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE STREQUAL "Debug"
   AND NOT CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache"
   AND NOT CMAKE_CXX_COMPILER MATCHES "ccache")
  set(_ovik_pch_default ON)
endif()
option(OVIK_PCH "Precompile the common standard, Qt and gtest headers" ${_ovik_pch_default})

set(_ovik_pch_std
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
  <deque> <filesystem> <functional> <limits> <map> <memory> <mutex> <numbers> <optional>
  <set> <span> <string> <string_view> <thread> <utility> <vector>)
set(_ovik_pch_qt
  <QColor> <QCoreApplication> <QGuiApplication> <QImage> <QJsonArray> <QJsonDocument>
  <QJsonObject> <QObject> <QPainter> <QPainterPath> <QPointer> <QString> <QTimer>)
set(_ovik_pch_gtest <fstream> <sstream> <gtest/gtest.h> <gmock/gmock.h>)

# ovik_pch_makers(KINDS... LIBS libs...): the targets that make the headers
# of KINDS (std, qt, test, test_qt), built with LIBS (what ovik_platform
# links).
function(ovik_pch_makers)
  if(NOT OVIK_PCH)
    return()
  endif()
  cmake_parse_arguments(arg "" "" "KINDS;LIBS" ${ARGN})
  set(std_headers ${_ovik_pch_std})
  set(qt_headers ${_ovik_pch_std} ${_ovik_pch_qt})
  set(test_headers ${_ovik_pch_std} ${_ovik_pch_gtest})
  set(test_qt_headers ${_ovik_pch_std} ${_ovik_pch_qt} ${_ovik_pch_gtest})
  foreach(kind IN LISTS arg_KINDS)
    set(name ovik_pch_${kind})
    set(anchor "${OVIK_GENERATED_DIR}/${name}.cpp")
    if(NOT EXISTS "${anchor}")
      file(WRITE "${anchor}" "// Makes a precompiled header; compiles to nothing.\n")
    endif()
    add_library(${name} OBJECT "${anchor}")
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
    target_compile_options(${name} PRIVATE ${OVIK_WARNINGS})
    target_link_libraries(${name} PRIVATE ${arg_LIBS})
    if(kind MATCHES "test")
      target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock)
    endif()
    target_precompile_headers(${name} PRIVATE ${${kind}_headers})
    set_property(GLOBAL PROPERTY _ovik_pch_${kind}
                 "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${name}.dir/cmake_pch.hxx")
  endforeach()
endfunction()

# _ovik_includes(FILE QT GTEST): whether FILE includes a Qt header, itself or
# through the project's headers it includes, and whether it includes gtest or
# gmock itself. Remembered per file for the configure run.
function(_ovik_includes file out_qt out_gtest)
  get_property(known GLOBAL PROPERTY "_ovik_qt:${file}" SET)
  if(known)
    get_property(qt GLOBAL PROPERTY "_ovik_qt:${file}")
    get_property(gt GLOBAL PROPERTY "_ovik_gtest:${file}")
    set(${out_qt} ${qt} PARENT_SCOPE)
    set(${out_gtest} ${gt} PARENT_SCOPE)
    return()
  endif()
  # A header that comes round again while it is being read adds nothing new.
  set_property(GLOBAL PROPERTY "_ovik_qt:${file}" OFF)
  set_property(GLOBAL PROPERTY "_ovik_gtest:${file}" OFF)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  get_filename_component(dir "${file}" DIRECTORY)
  set(qt OFF)
  set(gt OFF)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<Q")
      set(qt ON)
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<g(test|mock)/")
      set(gt ON)
    elseif(NOT qt AND line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(inc "${CMAKE_MATCH_1}")
      foreach(base "${dir}" "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/tests")
        if(EXISTS "${base}/${inc}" AND NOT IS_DIRECTORY "${base}/${inc}")
          _ovik_includes("${base}/${inc}" sub_qt sub_gt)
          if(sub_qt)
            set(qt ON)
          endif()
          break()
        endif()
      endforeach()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY "_ovik_qt:${file}" ${qt})
  set_property(GLOBAL PROPERTY "_ovik_gtest:${file}" ${gt})
  set(${out_qt} ${qt} PARENT_SCOPE)
  set(${out_gtest} ${gt} PARENT_SCOPE)
endfunction()

# ovik_use_pch(TARGET): each C++ source of TARGET compiles with the header
# that fits what it includes. Call it where TARGET is made.
function(ovik_use_pch target)
  if(NOT OVIK_PCH)
    return()
  endif()
  get_target_property(srcs ${target} SOURCES)
  get_target_property(src_dir ${target} SOURCE_DIR)
  foreach(src IN LISTS srcs)
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE "${src}")
      set(src "${src_dir}/${src}")
    endif()
    if(NOT EXISTS "${src}")
      continue()
    endif()
    _ovik_includes("${src}" qt gt)
    set(kind std)
    if(gt AND qt)
      set(kind test_qt)
    elseif(gt)
      set(kind test)
    elseif(qt)
      set(kind qt)
    endif()
    get_property(header GLOBAL PROPERTY _ovik_pch_${kind})
    set_source_files_properties("${src}" PROPERTIES
      COMPILE_OPTIONS "-Winvalid-pch;-include;${header}"
      OBJECT_DEPENDS "${header}.gch")
  endforeach()
endfunction()
