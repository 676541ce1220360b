# Builds the host program SOURCE against the tovrik installed in PREFIX, the way a
# host's build does (HOW: find_package or pkg-config), runs it, and fails unless it
# prints what the same program built in the tree (REFERENCE) prints, and a freezing
# time that the installed frysetunnel also gives for the same tunnel (SCENARIO).
#
# Also: WORK, a directory of its own; C_COMPILER and GENERATOR, those of the tree;
# REQUIRED_VERSION, which find_package must accept, and REFUSED_VERSION, which it
# must not.

function(run_checked result)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command}\nended with ${status}:\n${output}${errors}")
  endif()
  set(${result} "${output}" PARENT_SCOPE)
  set(${result}_errors "${errors}" PARENT_SCOPE)
endfunction()

# Configures the consumer project asking for `version`; the status in `result`.
function(configure_consumer version directory result)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${CMAKE_CURRENT_LIST_DIR}/consumer" -B "${directory}"
            -G "${GENERATOR}" "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_PREFIX_PATH=${PREFIX}"
            -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
            "-DTOVRIK_REQUIRED_VERSION=${version}" "-DHOST_SOURCE=${SOURCE}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${result} ${status} PARENT_SCOPE)
  set(${result}_output "${output}" PARENT_SCOPE)
endfunction()

function(build_with_find_package host)
  configure_consumer(${REFUSED_VERSION} "${WORK}/refused" refused)
  if(refused EQUAL 0)
    message(FATAL_ERROR "find_package(tovrik ${REFUSED_VERSION}) accepted the installed version")
  endif()
  configure_consumer(${REQUIRED_VERSION} "${WORK}/build" accepted)
  if(NOT accepted EQUAL 0)
    message(FATAL_ERROR "find_package(tovrik ${REQUIRED_VERSION}) failed:\n${accepted_output}")
  endif()
  run_checked(ignored "${CMAKE_COMMAND}" --build "${WORK}/build")
  set(${host} "${WORK}/build/host" PARENT_SCOPE)
endfunction()

function(build_with_pkg_config host)
  # Only the installed tovrik.pc, none of the machine's.
  set(ENV{PKG_CONFIG_LIBDIR} "${PREFIX}/lib/pkgconfig")
  run_checked(flags pkg-config --cflags --libs tovrik)
  run_checked(libdir pkg-config --variable=libdir tovrik)
  string(STRIP "${libdir}" libdir)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run_checked(ignored "${C_COMPILER}" "${SOURCE}" ${flags} "-Wl,-rpath,${libdir}" -o "${WORK}/host")
  set(${host} "${WORK}/host" PARENT_SCOPE)
endfunction()

# "Frozen after step 153: 3 h 13 min 48 s", as the host prints it, from the installed
# frysetunnel's JSON summary of the same tunnel.
function(frysetunnel_freezing_line line)
  run_checked(json "${PREFIX}/bin/frysetunnel" run "${SCENARIO}" --quiet --json -)
  # The documented tunnel fits: its products take no more than the tunnel's width.
  if(NOT json_errors STREQUAL "")
    message(FATAL_ERROR "${SCENARIO} gives warnings:\n${json_errors}")
  endif()
  string(JSON step GET "${json}" finalStep)
  string(JSON hours GET "${json}" clock hours)
  string(JSON minutes GET "${json}" clock minutes)
  string(JSON seconds GET "${json}" clock seconds)
  foreach(part minutes seconds)
    if(${part} LESS 10)
      set(${part} "0${${part}}")
    endif()
  endforeach()
  set(${line} "Frozen after step ${step}: ${hours} h ${minutes} min ${seconds} s" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
if(HOW STREQUAL "find_package")
  build_with_find_package(host)
elseif(HOW STREQUAL "pkg-config")
  build_with_pkg_config(host)
else()
  message(FATAL_ERROR "HOW must be find_package or pkg-config, not '${HOW}'")
endif()

run_checked(printed "${host}")
run_checked(expected "${REFERENCE}")
if(NOT printed STREQUAL expected)
  message(FATAL_ERROR "The host built with ${HOW} printed\n${printed}\nThe same host built in the tree printed\n${expected}")
endif()
frysetunnel_freezing_line(freezing)
string(FIND "${printed}" "${freezing}\n" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "The host printed\n${printed}\nbut the installed frysetunnel gives '${freezing}'")
endif()
