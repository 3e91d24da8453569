# Included by bench/CMakeLists.txt: the directory tree against its floor and QFileSystemModel.
add_executable(bench_picker ${CMAKE_CURRENT_LIST_DIR}/bench_picker.cpp)
target_link_libraries(bench_picker PRIVATE prefpad_picker Qt6::Widgets)
