// Posting messages to the native side: through the script-message handler where the page can see
// it, otherwise as a DOM event that a bridge script in an isolated world forwards.
export function post(message) {
  try {
    const handler = window.webkit?.messageHandlers?.zenMirl;
    if (handler && typeof handler.postMessage === 'function') {
      handler.postMessage(message);
      return;
    }
    document.dispatchEvent(new CustomEvent('zenmirl-message', { detail: JSON.stringify(message) }));
  } catch {
    // A bridge that refuses a message leaves nothing the page could do about it.
  }
}
