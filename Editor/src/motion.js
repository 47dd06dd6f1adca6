// The paper's show and hide motion. It is the first web animation of the element with id
// "surface", so that the native side can freeze it at any time for a snapshot.
const FULL_MS = { show: 600, hide: 400 };
const GENTLE_MAX_MS = 160;
const MAX_MS = 10000;

const FULL = {
  show: {
    keyframes: [
      { opacity: 0, transform: 'translateY(-56px) scale(0.97)' },
      { opacity: 1, transform: 'none' },
    ],
    easing: 'cubic-bezier(0.16, 1, 0.3, 1)',
  },
  hide: {
    keyframes: [
      { opacity: 1, transform: 'none' },
      { opacity: 0, transform: 'translateY(-40px) scale(0.97)' },
    ],
    easing: 'cubic-bezier(0.5, 0, 0.75, 0)',
  },
};

const GENTLE = {
  show: { keyframes: [{ opacity: 0 }, { opacity: 1 }], easing: 'ease-out' },
  hide: { keyframes: [{ opacity: 1 }, { opacity: 0 }], easing: 'ease-in' },
};

export class Motion {
  constructor(surface, handle) {
    this.surface = surface;
    this.handle = handle;
  }

  // Runs the show or hide motion over ms milliseconds and leaves its final state. Reduced motion
  // (asked for, or the system's setting) is a short fade; left without a duration it is none.
  animate(show, reduce, ms) {
    if (typeof show !== 'boolean') return null;
    const direction = show ? 'show' : 'hide';
    const reduced = reduce === true || matchMedia('(prefers-reduced-motion: reduce)').matches;
    const given = typeof ms === 'number' && Number.isFinite(ms) ? Math.min(MAX_MS, Math.max(0, ms)) : null;
    let duration = given ?? (reduce === true ? 0 : FULL_MS[direction]);
    if (reduced) duration = Math.min(duration, GENTLE_MAX_MS);
    const { keyframes, easing } = (reduced ? GENTLE : FULL)[direction];
    this.rest();
    return this.surface.animate(keyframes, { duration, easing, fill: 'forwards' });
  }

  // The resting, fully open paper, at once.
  rest() {
    for (const animation of this.surface.getAnimations()) animation.cancel();
  }

  setDragHover(hover) {
    if (typeof hover === 'boolean') this.handle.classList.toggle('hover', hover);
  }
}
