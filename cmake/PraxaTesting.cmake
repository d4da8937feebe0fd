# praxa_add_gtest(NAME SOURCES src... [LIBS lib...] [LABELS label...] [VCONTROLLER] [TIMEOUT s])
# One GoogleTest executable, one ctest entry. VCONTROLLER runs the test binary inside the
# virtual controller (tools/vcontroller/vc-run) with PraxaServer started there.
set(PRAXA_VC_RUN ${CMAKE_SOURCE_DIR}/tools/vcontroller/vc-run)

function(praxa_add_gtest name)
  cmake_parse_arguments(T "VCONTROLLER" "TIMEOUT" "SOURCES;LIBS;LABELS;VC_ARGS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(T_VCONTROLLER)
    add_test(NAME ${name}
      COMMAND ${PRAXA_VC_RUN} --build ${CMAKE_BINARY_DIR} ${T_VC_ARGS} -- $<TARGET_FILE:${name}>)
    list(APPEND T_LABELS vcontroller)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
