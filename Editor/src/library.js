// Reading the library the native side hands over. It may arrive as an object or as JSON text,
// may lack optional keys or hold values of the wrong type; nothing here throws.
const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

function readGeneration(value) {
  return Number.isSafeInteger(value) ? value : 0;
}

// Notes without a usable id or text are left out: a tab the page cannot show faithfully must not
// be typed into, or its stored text would be overwritten.
function readNote(raw) {
  if (!isObject(raw) || typeof raw.id !== 'string' || raw.id === '' || typeof raw.text !== 'string') return null;
  return {
    id: raw.id,
    text: raw.text,
    generation: readGeneration(raw.generation),
    folds: Array.isArray(raw.folds) ? raw.folds : null,
    visible: raw.closed !== true && raw.fileMissing !== true && raw.deleted !== true,
  };
}

export function readLibrary(input) {
  let value = input;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      value = null;
    }
  }
  const notes = [];
  const seen = new Set();
  for (const raw of isObject(value) && Array.isArray(value.notes) ? value.notes : []) {
    const note = readNote(raw);
    if (note === null || seen.has(note.id)) continue;
    seen.add(note.id);
    notes.push(note);
  }
  const activeID = isObject(value) && typeof value.activeID === 'string' ? value.activeID : '';
  return { notes, activeID };
}

export function newNoteId() {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID().toUpperCase();
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('').toUpperCase();
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

export function titleOf(text) {
  const end = text.search(/[\n\r\u2028\u2029]/);
  const line = (end < 0 ? text.slice(0, 200) : text.slice(0, Math.min(end, 200))).trim();
  const plain = line.replace(/^(?:#+\s*|[-*+]\s+(?:\[[ xX]\]\s*)?)/, '').trim();
  return plain === '' ? '未命名' : [...plain].slice(0, 24).join('');
}
