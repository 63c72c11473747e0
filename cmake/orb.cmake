# Shared build helpers: libraries per subsystem, labelled tests, SH-3
# test programs assembled at build time, benchmarks.

include(GNUInstallDirs)

if(ORB_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(ORB_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT ORB_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ORB_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Warnings for our own code only.
function(orb_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wformat -Werror=format-security)
endfunction()

# orb_add_library(name SOURCES ... [LIBS ...])
# A static library for one subsystem; its folder's parent is on the include
# path, so code includes "core/scheduler.h", "cpu/sh3.h" and so on.
function(orb_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(ORB_SANITIZE STREQUAL "thread")
    add_library(${name} STATIC EXCLUDE_FROM_ALL ${A_SOURCES})
  else()
    add_library(${name} STATIC ${A_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS})
  orb_warnings(${name})
endfunction()

# orb_add_test(name LABEL label SOURCES ... [LIBS ...] [THREADS] [TIMEOUT s])
# One GoogleTest executable; every test case becomes a CTest test labelled
# with its subsystem. THREADS marks tests that run worker threads: they run
# again in the ThreadSanitizer build, which builds only those, so every test
# there is a threaded one.
function(orb_add_test name)
  cmake_parse_arguments(A "THREADS" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(ORB_SANITIZE STREQUAL "thread" AND NOT A_THREADS)
    return()
  endif()
  if(NOT A_LABEL)
    message(FATAL_ERROR "orb_add_test(${name}) needs a LABEL")
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} orb_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ORB_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ORB_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  orb_warnings(${name})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${A_LABEL} TIMEOUT ${A_TIMEOUT})
endfunction()

# orb_sh3_programs(target SOURCES a.s b.s [ORG address] [ELF])
# Assembles SH-3 test programs with the SH cross binutils at build time:
#   <binary dir>/sh3/<name>.bin  big-endian raw image linked at ORG (default 0)
#   <binary dir>/sh3/<name>.elf  with ELF: a big-endian executable for qemu-sh4eb
# The target gets ORB_SH3_DIR pointing at that folder (see tests/support/fixture.h).
# Each program has one owning target per folder, which alone runs its
# commands; every target that names the program depends on that owner.
# (With the Makefile generator, targets that each listed the outputs would
# run the same commands concurrently in a parallel build and clobber each
# other's files.) The first call in a folder that names a program decides
# its ORG and ELF.
function(orb_sh3_programs target)
  cmake_parse_arguments(A "ELF" "ORG" "SOURCES" ${ARGN})
  find_program(SH_AS sh4-linux-gnu-as REQUIRED)
  find_program(SH_LD sh4-linux-gnu-ld REQUIRED)
  find_program(SH_OBJCOPY sh4-linux-gnu-objcopy REQUIRED)
  if(NOT A_ORG)
    set(A_ORG 0)
  endif()
  set(outdir ${CMAKE_CURRENT_BINARY_DIR}/sh3)
  # Target names are global: the owner's name carries the folder.
  file(RELATIVE_PATH folder ${PROJECT_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  string(MAKE_C_IDENTIFIER "${folder}" folder)
  foreach(src ${A_SOURCES})
    get_filename_component(stem ${src} NAME_WE)
    get_filename_component(abs ${src} ABSOLUTE)
    get_property(owner DIRECTORY PROPERTY ORB_SH3_${stem})
    if(NOT owner)
      set(owner orb_sh3_${folder}_${stem})
      set_property(DIRECTORY PROPERTY ORB_SH3_${stem} ${owner})
      set(obj ${outdir}/${stem}.o)
      set(bin ${outdir}/${stem}.bin)
      set(outputs ${bin})
      add_custom_command(OUTPUT ${bin}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
        COMMAND ${SH_AS} --big --isa=sh3 -o ${obj} ${abs}
        COMMAND ${SH_LD} -EB -Ttext=${A_ORG} -e 0 -o ${outdir}/${stem}.lnk ${obj}
        COMMAND ${SH_OBJCOPY} -O binary -j .text -j .data ${outdir}/${stem}.lnk ${bin}
        DEPENDS ${abs} VERBATIM)
      if(A_ELF)
        list(APPEND outputs ${outdir}/${stem}.elf)
        add_custom_command(OUTPUT ${outdir}/${stem}.elf
          COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
          COMMAND ${SH_AS} --big -o ${outdir}/${stem}.elf.o ${abs}
          COMMAND ${SH_LD} -EB -o ${outdir}/${stem}.elf ${outdir}/${stem}.elf.o
          DEPENDS ${abs} VERBATIM)
      endif()
      add_custom_target(${owner} DEPENDS ${outputs})
    endif()
    add_dependencies(${target} ${owner})
  endforeach()
  target_compile_definitions(${target} PRIVATE ORB_SH3_DIR="${outdir}")
endfunction()

# orb_add_benchmark(name SOURCES ... [LIBS ...]): built with the project, run by hand.
function(orb_add_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark benchmark::benchmark_main)
  orb_warnings(${name})
endfunction()

# orb_glob_tests(LABEL label LIBS ...)
# Every <name>_test.cpp in the calling folder becomes a test executable;
# <name>_mt_test.cpp files run worker threads and are marked THREADS.
# Sources in the folder's support/ subfolder are linked into each, and .s
# files in the folder are assembled once and available to each
# (ORB_SH3_PROGRAM).
function(orb_glob_tests)
  cmake_parse_arguments(A "" "LABEL" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  file(GLOB programs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.s)
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    set(threads)
    if(stem MATCHES "_mt_test$")
      set(threads THREADS)
    endif()
    orb_add_test(${A_LABEL}_${stem} LABEL ${A_LABEL} ${threads} SOURCES ${src} ${support} LIBS ${A_LIBS})
    if(TARGET ${A_LABEL}_${stem} AND programs)
      orb_sh3_programs(${A_LABEL}_${stem} SOURCES ${programs})
    endif()
  endforeach()
endfunction()

# orb_glob_library(name [LIBS ...]): a library of every .cpp in the calling folder.
function(orb_glob_library name)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    orb_add_library(${name} SOURCES ${srcs} LIBS ${A_LIBS})
  endif()
endfunction()
