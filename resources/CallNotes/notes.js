// The shared notes' editor: plain text kept as a sequence of characters that every page merges
// the same way, whatever order the edits arrive in. Each character is named by the page that
// typed it ("client") and a counter that grows past every counter seen; a character goes right
// after the one it was typed after, before any later-named neighbours; a deletion only marks it.
// "update" packets carry the operations of one edit, "state" the whole document, both as JSON in
// UTF-8, cut into parts of at most 6000 bytes that the receiver joins by packet id.
"use strict";

(function () {
    const partBytes = 6000;
    const largestCount = 175;
    // Operations per packet, so that one packet stays within its parts.
    const largestRun = 300000;
    const largestPayload = partBytes * largestCount - 1024;

    let config = null;
    let counter = 0;
    let connectedNow = false;
    let contentPosted = false;
    // The document, deleted characters included, in order, as runs: the characters one page typed
    // in one go, the i-th named (c + i, k), each typed after the one before it and the first after
    // `a` (an identifier "counter:client", or null at the start). A character costs its letter in
    // the run's text, and a deletion a byte in the run's marks: a paste of a megabyte is a handful
    // of objects, not one per character. An edit in the middle of a run splits it.
    const order = [];
    // Each page's runs, ordered by their first counter, to find a character by its identifier.
    const byClient = new Map();
    // Operations whose character (or predecessor) has not arrived yet.
    let waiting = [];
    // Packets being joined, by sender page and id; ids already joined.
    const joining = new Map();
    const joined = new Set();
    let area = null;
    let shown = "";

    function post(message) {
        window.webkit.messageHandlers.notes.postMessage(message);
    }

    function idOf(c, k) {
        return c + ":" + k;
    }

    // "counter:client" as its two parts; null when it is not one.
    function parseId(id) {
        if (typeof id !== "string") return null;
        const colon = id.indexOf(":");
        if (colon <= 0) return null;
        const c = Number(id.slice(0, colon));
        if (!Number.isSafeInteger(c) || c < 0) return null;
        return { c: c, k: id.slice(colon + 1) };
    }

    function later(a, b) {
        return a.c !== b.c ? a.c > b.c : a.k > b.k;
    }

    function runsOf(k) {
        let runs = byClient.get(k);
        if (!runs) {
            runs = [];
            byClient.set(k, runs);
        }
        return runs;
    }

    // Index in `runs` of the last run whose first counter is at most `c`; -1 when none is.
    function lastAtMost(runs, c) {
        let low = 0;
        let high = runs.length;
        while (low < high) {
            const middle = (low + high) >> 1;
            if (runs[middle].c <= c) low = middle + 1;
            else high = middle;
        }
        return low - 1;
    }

    // The run holding character (c, k) and the character's offset in it; null when unknown.
    function locate(c, k) {
        const runs = byClient.get(k);
        if (!runs) return null;
        const index = lastAtMost(runs, c);
        if (index < 0) return null;
        const run = runs[index];
        return c < run.c + run.s.length ? { run: run, offset: c - run.c } : null;
    }

    function makeRun(c, k, a, s, del) {
        return { c: c, k: k, a: a, s: s, del: del };
    }

    // Cuts `run` before its character `offset` (0 < offset < length); gives the second half, which
    // follows the first in the document.
    function split(run, offset) {
        const tail = makeRun(run.c + offset, run.k, idOf(run.c + offset - 1, run.k), run.s.slice(offset),
            run.del ? run.del.slice(offset) : null);
        run.s = run.s.slice(0, offset);
        if (run.del) run.del = run.del.slice(0, offset);
        order.splice(order.indexOf(run) + 1, 0, tail);
        const runs = runsOf(run.k);
        runs.splice(lastAtMost(runs, run.c) + 1, 0, tail);
        return tail;
    }

    function plainText() {
        const parts = [];
        for (const run of order) {
            if (!run.del) {
                parts.push(run.s);
                continue;
            }
            for (let i = 0; i < run.s.length; i++) {
                if (!run.del[i]) parts.push(run.s[i]);
            }
        }
        return parts.join("");
    }

    // Characters (c .. c + s.length - 1, k), none known yet, typed after `a`, into the document.
    function insertRun(c, k, a, s) {
        let index = 0;
        let before = null;
        if (a) {
            const parent = parseId(a);
            const found = parent && locate(parent.c, parent.k);
            if (!found) return false;
            before = found.run;
            if (found.offset + 1 < before.s.length) split(before, found.offset + 1);
            index = order.indexOf(before) + 1;
        }
        // Past the neighbours named later than the first character: in a run every character
        // after the first is named later still, so a run is passed over or not as a whole.
        const first = { c: c, k: k };
        const start = index;
        while (index < order.length && later(order[index], first)) index++;
        // Typing on at the end of one's own run lengthens it: a keystroke costs its letter.
        if (before && index === start && before.k === k && c === before.c + before.s.length) {
            before.s += s;
            if (before.del) {
                const marks = new Uint8Array(before.s.length);
                marks.set(before.del);
                before.del = marks;
            }
            counter = Math.max(counter, c + s.length - 1);
            return true;
        }
        const run = makeRun(c, k, a || null, s, null);
        order.splice(index, 0, run);
        const runs = runsOf(k);
        runs.splice(lastAtMost(runs, c) + 1, 0, run);
        counter = Math.max(counter, c + s.length - 1);
        return true;
    }

    // One operation into the document; false while what it needs has not arrived.
    function integrate(op) {
        if (op.t === "r") {
            if (typeof op.s !== "string" || op.s.length === 0 || !Number.isSafeInteger(op.c) || op.c < 0 ||
                typeof op.k !== "string" || (op.a !== null && op.a !== undefined && typeof op.a !== "string"))
                return true;
            // A document sent whole names as one run what may have reached this page in several
            // edits, some of them never: what is known is passed over, the rest goes in, each
            // part after the character before it.
            let at = 0;
            while (at < op.s.length) {
                const c = op.c + at;
                const found = locate(c, op.k);
                if (found) {
                    at += found.run.s.length - found.offset;
                    continue;
                }
                const runs = byClient.get(op.k);
                const next = runs ? runs[lastAtMost(runs, c) + 1] : undefined;
                const end = next ? Math.min(op.s.length, next.c - op.c) : op.s.length;
                const parent = at === 0 ? op.a : idOf(c - 1, op.k);
                if (!insertRun(c, op.k, parent, op.s.slice(at, end))) return at === 0 ? false : true;
                at = end;
            }
            return true;
        }
        if (op.t === "d") {
            const id = parseId(op.id);
            if (!id) return true;
            const found = locate(id.c, id.k);
            if (!found) return false;
            const run = found.run;
            if (!run.del) run.del = new Uint8Array(run.s.length);
            run.del[found.offset] = 1;
            return true;
        }
        return true;
    }

    function apply(ops) {
        for (const op of ops) {
            if (!integrate(op)) waiting.push(op);
        }
        // What waited may fit now, in turn.
        let progress = true;
        while (progress && waiting.length > 0) {
            progress = false;
            const still = [];
            for (const op of waiting) {
                if (integrate(op)) progress = true;
                else still.push(op);
            }
            waiting = still;
        }
    }

    // Calls `visit(run, offset)` for each character shown, in order, until it answers true.
    function eachVisible(visit) {
        for (const run of order) {
            for (let i = 0; i < run.s.length; i++) {
                if (run.del && run.del[i]) continue;
                if (visit(run, i)) return;
            }
        }
    }

    // The identifier of the character shown at position `p`; null past the end.
    function visibleAt(p) {
        let seen = 0;
        let found = null;
        for (const run of order) {
            if (!run.del && seen + run.s.length <= p) {
                seen += run.s.length;
                continue;
            }
            for (let i = 0; i < run.s.length; i++) {
                if (run.del && run.del[i]) continue;
                if (seen === p) {
                    found = idOf(run.c + i, run.k);
                    return found;
                }
                seen++;
            }
        }
        return found;
    }

    // The identifiers of the characters shown from position `from` to before `to`.
    function visibleIds(from, to) {
        const out = [];
        let seen = 0;
        if (from >= to) return out;
        for (const run of order) {
            if (!run.del && seen + run.s.length <= from) {
                seen += run.s.length;
                continue;
            }
            for (let i = 0; i < run.s.length && seen < to; i++) {
                if (run.del && run.del[i]) continue;
                if (seen >= from) out.push(idOf(run.c + i, run.k));
                seen++;
            }
            if (seen >= to) break;
        }
        return out;
    }

    function insertOps(after, text) {
        const ops = [];
        let parent = after;
        for (let start = 0; start < text.length; start += largestRun) {
            const piece = text.slice(start, start + largestRun);
            const c = counter + 1;
            counter += piece.length;
            ops.push({ t: "r", c: c, k: config.client, a: parent, s: piece });
            parent = idOf(c + piece.length - 1, config.client);
        }
        return ops;
    }

    function stateOps() {
        const ops = [];
        let last = null;
        for (const run of order) {
            for (let start = 0; start < run.s.length; start += largestRun) {
                const s = run.s.slice(start, start + largestRun);
                const c = run.c + start;
                const a = start === 0 ? run.a : idOf(c - 1, run.k);
                const follows = last && run.k === last.k && c === last.c + last.s.length &&
                    a === idOf(c - 1, run.k) && last.s.length + s.length <= largestRun;
                if (follows) {
                    last.s += s;
                } else {
                    last = { t: "r", c: c, k: run.k, a: a, s: s };
                    ops.push(last);
                }
            }
        }
        for (const run of order) {
            if (!run.del) continue;
            for (let i = 0; i < run.s.length; i++) {
                if (run.del[i]) ops.push({ t: "d", id: idOf(run.c + i, run.k) });
            }
        }
        return ops;
    }

    function uuid() {
        const b = crypto.getRandomValues(new Uint8Array(16));
        b[6] = (b[6] & 0x0f) | 0x40;
        b[8] = (b[8] & 0x3f) | 0x80;
        const h = Array.from(b, (x) => x.toString(16).padStart(2, "0")).join("");
        return h.slice(0, 8) + "-" + h.slice(8, 12) + "-" + h.slice(12, 16) + "-" + h.slice(16, 20) + "-" + h.slice(20);
    }

    function toBase64(bytes) {
        let binary = "";
        for (let i = 0; i < bytes.length; i += 0x8000)
            binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        return btoa(binary);
    }

    function fromBase64(text) {
        const binary = atob(text);
        const bytes = new Uint8Array(binary.length);
        for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
        return bytes;
    }

    function sendPayload(kind, ops, target) {
        if (kind === "hello") {
            post({ type: "packet", packet: { v: 1, scope: config.scope, from: config.client, sender: config.sender,
                kind: "hello", id: uuid(), part: 0, count: 1, data: "" } });
            return;
        }
        const bytes = new TextEncoder().encode(JSON.stringify({ ops: ops }));
        const count = Math.max(1, Math.ceil(bytes.length / partBytes));
        const id = uuid();
        for (let part = 0; part < count; part++) {
            const packet = {
                v: 1, scope: config.scope, from: config.client, sender: config.sender, kind: kind, id: id,
                part: part, count: count, data: toBase64(bytes.subarray(part * partBytes, (part + 1) * partBytes)),
            };
            if (target) packet.target = target;
            post({ type: "packet", packet: packet });
        }
    }

    // Operations cut into packets that each stay within their parts.
    function send(kind, ops, target) {
        if (!config) return;
        if (kind === "hello") {
            sendPayload(kind, [], target);
            return;
        }
        let batch = [];
        let size = 0;
        for (const op of ops) {
            const weight = JSON.stringify(op).length * 3;
            if (batch.length > 0 && size + weight > largestPayload) {
                sendPayload(kind, batch, target);
                batch = [];
                size = 0;
            }
            batch.push(op);
            size += weight;
        }
        if (batch.length > 0 || kind === "state") sendPayload(kind, batch, target);
    }

    // The character the caret follows, to keep it there when the text changes under it.
    function caretAnchor() {
        if (!area || area.selectionStart === 0) return null;
        return visibleAt(area.selectionStart - 1);
    }

    function show(anchor) {
        const text = plainText();
        if (!contentPosted && text.trim().length > 0) {
            contentPosted = true;
            post({ type: "content" });
        }
        if (!area || text === area.value) {
            shown = text;
            return;
        }
        area.value = text;
        shown = text;
        if (anchor) {
            const index = visibleIndexOf(anchor);
            if (index >= 0) area.setSelectionRange(index + 1, index + 1);
        }
    }

    // Where the character named `id` is shown; -1 when it is deleted or unknown.
    function visibleIndexOf(id) {
        const target = parseId(id);
        const found = target && locate(target.c, target.k);
        if (!found || (found.run.del && found.run.del[found.offset])) return -1;
        let seen = 0;
        let index = -1;
        eachVisible((run, i) => {
            if (run === found.run && i === found.offset) {
                index = seen;
                return true;
            }
            seen++;
            return false;
        });
        return index;
    }

    // What the user typed: the difference with what was shown, as operations.
    function edited() {
        if (!config) {
            area.value = shown;
            return;
        }
        const now = area.value;
        let prefix = 0;
        while (prefix < now.length && prefix < shown.length && now[prefix] === shown[prefix]) prefix++;
        let suffix = 0;
        while (suffix < now.length - prefix && suffix < shown.length - prefix &&
            now[now.length - 1 - suffix] === shown[shown.length - 1 - suffix]) suffix++;
        const ops = [];
        for (const id of visibleIds(prefix, shown.length - suffix)) ops.push({ t: "d", id: id });
        const inserted = now.slice(prefix, now.length - suffix);
        if (inserted.length > 0) ops.push(...insertOps(prefix > 0 ? visibleAt(prefix - 1) : null, inserted));
        if (ops.length === 0) return;
        apply(ops);
        shown = plainText();
        send("update", ops, null);
        show(null);
    }

    function receive(packet, sender) {
        if (!config || !packet || typeof packet !== "object") return;
        if (packet.scope !== config.scope || packet.from === config.client) return;
        if (packet.target && packet.target !== config.client) return;
        if (sender !== packet.sender) return;
        if (packet.kind === "hello") {
            // A page joins: it gets the whole document, for itself alone.
            send("state", stateOps(), packet.from);
            return;
        }
        if (packet.kind !== "state" && packet.kind !== "update") return;
        const key = packet.from + "/" + packet.id;
        if (joined.has(key)) return;
        let entry = joining.get(key);
        if (!entry) {
            entry = { count: packet.count, parts: new Map() };
            joining.set(key, entry);
        }
        if (entry.count !== packet.count || packet.part >= entry.count) return;
        entry.parts.set(packet.part, packet.data);
        if (entry.parts.size < entry.count) return;
        joining.delete(key);
        joined.add(key);
        const chunks = [];
        let length = 0;
        for (let i = 0; i < entry.count; i++) {
            const chunk = fromBase64(entry.parts.get(i));
            chunks.push(chunk);
            length += chunk.length;
        }
        const bytes = new Uint8Array(length);
        let at = 0;
        for (const chunk of chunks) {
            bytes.set(chunk, at);
            at += chunk.length;
        }
        let payload;
        try {
            payload = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
        } catch (e) {
            return;
        }
        if (!payload || !Array.isArray(payload.ops)) return;
        const anchor = caretAnchor();
        apply(payload.ops);
        show(anchor);
    }

    function escapeHtml(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
    }

    window.ZelvoNotes = {
        configure(value) {
            if (!value || typeof value.scope !== "string" || typeof value.client !== "string" ||
                typeof value.sender !== "string") throw new Error("configuration incomplète");
            config = { scope: value.scope, client: value.client, sender: value.sender };
            if (area) area.disabled = false;
            // The others answer with their document.
            send("hello", [], null);
        },
        receive(packet, sender) {
            receive(packet, sender);
        },
        connected(value) {
            const back = value === true && !connectedNow;
            connectedNow = value === true;
            // What was typed while cut off may not have left: the whole document goes again.
            if (back && config && order.length > 0) send("state", stateOps(), null);
        },
        // The document as a page of its own and as plain text, posted as the answer to the
        // application's call numbered `request`.
        exportDocument(request) {
            if (!Number.isSafeInteger(request)) throw new Error("numéro de demande manquant");
            const text = plainText();
            const html = "<!DOCTYPE html>\n<html lang=\"fr\"><head><meta charset=\"utf-8\"><title>Notes de réunion</title>" +
                "</head><body><pre>" + escapeHtml(text) + "</pre></body></html>\n";
            post({ type: "answer", request: request, value: { html: html, text: text } });
            return true;
        },
        // For the tests: the document as it stands.
        text() {
            return plainText();
        },
    };

    document.addEventListener("DOMContentLoaded", () => {
        area = document.getElementById("notes");
        area.disabled = config === null;
        area.value = shown;
        area.addEventListener("input", edited);
        post({ type: "ready" });
    });
})();
