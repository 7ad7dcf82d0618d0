# quillmere-bench: Google Benchmark over the frame builders, scalar and fast.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(quillmere-bench ${CMAKE_CURRENT_LIST_DIR}/quillmere_bench.cpp)
  target_link_libraries(quillmere-bench PRIVATE quillmere_imaging benchmark::benchmark)
else()
  message(STATUS "Google Benchmark not found: no quillmere-bench (Debian: libbenchmark-dev)")
endif()
