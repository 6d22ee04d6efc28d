/* Added to the linker's own script (INSERT): the code a first Create and
   Release of a small file run (platform/LoadPath.h), with the start-up code
   before it and GetInterface after it. Loading the library runs the one
   and every host then calls the other, so that the pages from the first to
   the last are all mapped before the first Create: it meets no page of code
   of its own for the first time, where each 64 KiB of it cost a page fault
   as long as the parse of a small file. The pieces of the linked-in C++
   runtime that the load calls (operator new and delete, std::string) come
   with it. A pattern that matches nothing leaves the layout as it was. */
SECTIONS
{
  .text.velt_load :
  {
    *(.text.startup .text.startup.*)
    *(.text.hot.velt_load .text.hot.velt_load_inline)
    *libstdc++.a:new_op.o(.text .text.*)
    *libstdc++.a:del_op.o(.text .text.*)
    *libstdc++.a:del_ops.o(.text .text.*)
    *libstdc++.a:string-inst.o(.text .text.*)
    *(.text.hot.velt_load_end)
  }
}
INSERT BEFORE .text;
