# Each keyboard family declares itself from its own folder below src/drivers:
# - its boards from <family>/<family>_family.cpp, which defines
#   ovik::catalog::<family>Family(BoardShelf&);
# - its simulated devices from <family>/sim/sim_<family>_family.cpp, which
#   defines ovik::sim::<family>SimFamilies().
# The lists of those registrations are written here from what the folders
# hold, so adding a family edits nothing outside its folder but its place in
# the menu order (src/app/board_list.cpp). The lists name each function, so
# the linker keeps every family's registration from the static libraries.
file(GLOB _ovik_board_regs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/drivers/*/*_family.cpp")
set(_ovik_lines "// Written by the build from the family folders (cmake/families.cmake).\n")
foreach(_reg IN LISTS _ovik_board_regs)
  get_filename_component(_dir "${_reg}" DIRECTORY)
  get_filename_component(_folder "${_dir}" NAME)
  get_filename_component(_file "${_reg}" NAME)
  if(NOT _file STREQUAL "${_folder}_family.cpp")
    message(FATAL_ERROR "${_reg}: a family registers its boards from ${_folder}_family.cpp")
  endif()
  if(NOT _folder MATCHES "^[a-z][a-z0-9_]*$")
    message(FATAL_ERROR "${_dir}: a family folder's name is lower-case letters, digits and _")
  endif()
  string(APPEND _ovik_lines "OVIK_BOARD_FAMILY(${_folder})\n")
endforeach()
file(CONFIGURE OUTPUT "${OVIK_GENERATED_DIR}/board_families.inc" CONTENT "${_ovik_lines}")

file(GLOB _ovik_sim_regs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/drivers/*/sim/*_family.cpp")
set(_ovik_lines "// Written by the build from the family folders (cmake/families.cmake).\n")
foreach(_reg IN LISTS _ovik_sim_regs)
  get_filename_component(_dir "${_reg}" DIRECTORY)
  get_filename_component(_dir "${_dir}" DIRECTORY)
  get_filename_component(_folder "${_dir}" NAME)
  get_filename_component(_file "${_reg}" NAME)
  if(NOT _file STREQUAL "sim_${_folder}_family.cpp")
    message(FATAL_ERROR
            "${_reg}: a family registers its simulated devices from sim/sim_${_folder}_family.cpp")
  endif()
  if(NOT _folder MATCHES "^[a-z][a-z0-9_]*$")
    message(FATAL_ERROR "${_dir}: a family folder's name is lower-case letters, digits and _")
  endif()
  string(APPEND _ovik_lines "OVIK_SIM_FAMILIES(${_folder})\n")
endforeach()
file(CONFIGURE OUTPUT "${OVIK_GENERATED_DIR}/sim_families.inc" CONTENT "${_ovik_lines}")

# A family's simulated devices, drivers/<family>/sim/, belong to the simulated
# devices' library, not to the drivers': they are written from the protocol's
# tables and share none with the drivers they check.
get_target_property(_ovik_driver_srcs ovik_drivers SOURCES)
list(FILTER _ovik_driver_srcs EXCLUDE REGEX "/src/drivers/[^/]+/sim/")
set_target_properties(ovik_drivers PROPERTIES SOURCES "${_ovik_driver_srcs}")
file(GLOB _ovik_sim_srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/drivers/*/sim/*.cpp"
     "${CMAKE_SOURCE_DIR}/src/drivers/*/sim/*.h")
target_sources(ovik_sim PRIVATE ${_ovik_sim_srcs})
ovik_use_pch(ovik_sim)
