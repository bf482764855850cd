# The GPU cases cast through the traversal kernel with the ray-cast rig of the render tests; Embree
# casts the same rays through the same field beside them.
find_package(GTest REQUIRED)
target_sources(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/render/tests/pt_traversal_rig.cpp)
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(${BENCH_TARGET} PRIVATE GTest::gtest)
find_package(embree 3 REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE embree)
