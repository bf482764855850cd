# The level-of-detail benchmark compares the quadric simplifier with meshoptimizer.
find_package(meshoptimizer REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE meshoptimizer::meshoptimizer)
