# Qt Test suites of the settings file and the translation table.
find_package(Qt6 REQUIRED COMPONENTS Test)

foreach(quivra_test test_settings_file test_translation_table)
  add_executable(${quivra_test} ${CMAKE_CURRENT_SOURCE_DIR}/${quivra_test}.cpp)
  set_target_properties(${quivra_test} PROPERTIES AUTOMOC ON)
  target_link_libraries(${quivra_test} PRIVATE quivra_app Qt6::Test)
  add_test(NAME ${quivra_test} COMMAND ${quivra_test})
  set_tests_properties(${quivra_test} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS app TIMEOUT 600)
endforeach()
# The translation table's suite reads the sources for the keys they show.
target_compile_definitions(test_translation_table PRIVATE QUIVRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
