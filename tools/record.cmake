# quillmere-record: the offscreen backend plus the trace and picture writers,
# its tests, and the install of the explorer with its desktop entry and icon.
find_package(PNG REQUIRED)

add_library(quillmere_record_parts STATIC
  ${CMAKE_CURRENT_LIST_DIR}/record_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_script.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_trace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_png.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_video.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_writers.cpp)
find_package(Threads REQUIRED)
target_link_libraries(quillmere_record_parts PUBLIC quillmere_offscreen PNG::PNG Threads::Threads)

add_executable(quillmere-record ${CMAKE_CURRENT_LIST_DIR}/quillmere_record.cpp)
target_link_libraries(quillmere-record PRIVATE quillmere_record_parts)
install(TARGETS quillmere-record RUNTIME DESTINATION bin)

set(record_desktop_dir ${CMAKE_CURRENT_LIST_DIR}/desktop)
if(TARGET quillmere)
  install(FILES ${record_desktop_dir}/quillmere.desktop DESTINATION share/applications)
  install(FILES ${record_desktop_dir}/quillmere.png DESTINATION share/icons/hicolor/256x256/apps)
endif()

if(QUILLMERE_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  set(record_tests ${CMAKE_SOURCE_DIR}/tests/record)

  file(GLOB record_unit_sources CONFIGURE_DEPENDS ${record_tests}/*_test.cpp)
  foreach(source ${record_unit_sources})
    get_filename_component(name ${source} NAME_WE)
    add_executable(record_${name} ${source} ${CMAKE_SOURCE_DIR}/host/flight_log.cpp)
    target_link_libraries(record_${name} PRIVATE quillmere_record_parts GTest::gtest GTest::gtest_main)
    # The whole flights fly every kernel: on a busy machine a shard may take minutes.
    set(record_timeout 300)
    if(name STREQUAL "kernel_flights_test")
      set(record_timeout 900)
    endif()
    gtest_discover_tests(record_${name} TEST_PREFIX record. DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${record_timeout})
  endforeach()

  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    # One test for each class of flights.py, so that they run side by side.
    file(STRINGS ${record_tests}/flights.py flight_classes REGEX "^class [A-Za-z]+\\(unittest\\.TestCase\\)")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${record_tests}/flights.py)
    foreach(line ${flight_classes})
      string(REGEX REPLACE "^class ([A-Za-z]+).*" "\\1" flight_class "${line}")
      add_test(NAME record_flights.${flight_class}
        COMMAND ${Python3_EXECUTABLE} ${record_tests}/flights.py $<TARGET_FILE:quillmere-record> ${flight_class})
      set_tests_properties(record_flights.${flight_class} PROPERTIES TIMEOUT 600)
    endforeach()
    add_test(NAME record_pictures
      COMMAND ${Python3_EXECUTABLE} ${record_tests}/pictures.py $<TARGET_FILE:quillmere-record>)
    set_tests_properties(record_pictures PROPERTIES TIMEOUT 600)
  endif()

  # The gallery script without the recorder's path: its usage and exit 2.
  add_test(NAME record_gallery_script_names_its_argument
    COMMAND sh -c "bash \"$0\" 2>&1; echo \"exit $?\"" ${CMAKE_SOURCE_DIR}/docs/gallery/make-gallery.sh)
  set_tests_properties(record_gallery_script_names_its_argument PROPERTIES
    PASS_REGULAR_EXPRESSION "usage: .*make-gallery.sh PATH/TO/quillmere-record .*\nexit 2")

  add_test(NAME record_slices_with_parallel
    COMMAND bash ${record_tests}/slices_with_parallel.sh ${CMAKE_SOURCE_DIR}/README.md $<TARGET_FILE:quillmere-record>)
  set_tests_properties(record_slices_with_parallel PROPERTIES TIMEOUT 300)

  add_test(NAME record_install_into_destdir
    COMMAND sh ${record_tests}/install_into_destdir.sh ${CMAKE_BINARY_DIR} $<TARGET_EXISTS:quillmere>)
  set_tests_properties(record_install_into_destdir PROPERTIES TIMEOUT 300)

  # The README's recording recipe with --every: every picture reaches the video.
  add_test(NAME readme_recipe_takes_every_picture_into_the_video
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/readme/readme_commands.py every
            $<TARGET_FILE:quillmere-record> ${CMAKE_SOURCE_DIR})
  set_tests_properties(readme_recipe_takes_every_picture_into_the_video PROPERTIES TIMEOUT 300)

  # Every README command in a fresh clone: a build of its own, so only in
  # the release build, and alone, so that it neither slows nor is slowed by
  # the timed tests.
  if(TARGET quillmere AND CMAKE_BUILD_TYPE STREQUAL "Release" AND QUILLMERE_FAST_KERNELS AND NOT QUILLMERE_SANITIZE)
    add_test(NAME readme_commands_from_a_fresh_clone
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/readme/readme_commands.py clone ${CMAKE_SOURCE_DIR})
    set_tests_properties(readme_commands_from_a_fresh_clone PROPERTIES TIMEOUT 1200 RUN_SERIAL ON)
  endif()

  if(TARGET quillmere)
    add_test(NAME record_replays_a_saved_flight_under_xvfb
      COMMAND bash ${record_tests}/replay_under_xvfb.sh $<TARGET_FILE:quillmere> $<TARGET_FILE:quillmere-record>)
    set_tests_properties(record_replays_a_saved_flight_under_xvfb PROPERTIES TIMEOUT 300 RUN_SERIAL ON)
  endif()
endif()
