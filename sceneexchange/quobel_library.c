/* The shared library's own translation unit: its code comes whole from the
   scene-exchange static library linked into it. */
typedef int quobel_library_unit;
