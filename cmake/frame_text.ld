/* The frame path's section (platform/threads/frame_path.h) at the very start of the
   program's code, ahead of everything else the default script lays out:
   inside the first huge page of it, in one stretch. */
SECTIONS
{
  ovik_frame_text : { *(ovik_frame_text) }
}
INSERT BEFORE .text;
