// Where the popup's scrolling area must stand so that an item comes into
// view: what just appeared (an output, a verdict, a notice) may lie below a
// long analysis, where the user would never see it.

// Positions in the scroller's content, in pixels.
export interface Span {
  top: number;
  bottom: number;
}

// "nearest": move as little as possible; "top": an item that will grow
// (an output that has just started) gets the viewport from its top down,
// unless it already starts in the upper half of it.
export type RevealMode = "nearest" | "top";

// The new scroll position for `item` in a viewport of `height` scrolled to
// `scrollTop`; an item taller than the viewport shows its top. `margin`
// keeps a little room around it.
export function revealScrollTop(
  scrollTop: number,
  height: number,
  item: Span,
  mode: RevealMode = "nearest",
  margin = 8,
): number {
  const viewTop = scrollTop + margin;
  const viewBottom = scrollTop + height - margin;
  const toTop = Math.max(0, item.top - margin);
  if (mode === "top") {
    const upperHalf = item.top >= viewTop && item.top <= scrollTop + height / 2;
    return upperHalf ? scrollTop : toTop;
  }
  if (item.top >= viewTop && item.bottom <= viewBottom) return scrollTop;
  if (item.bottom - item.top > height - 2 * margin || item.top < viewTop) return toTop;
  return Math.max(0, item.bottom - height + margin);
}
