# The BVH benchmark compares our builder with Embree's.
find_package(embree 3 REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE embree)
