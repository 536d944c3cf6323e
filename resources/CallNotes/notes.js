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
    // Every character, deleted ones included, in document order.
    const order = [];
    const byId = new Map();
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

    function later(a, b) {
        return a.c !== b.c ? a.c > b.c : a.k > b.k;
    }

    function plainText() {
        let out = "";
        for (const e of order) {
            if (!e.del) out += e.ch;
        }
        return out;
    }

    // One operation into the document; false while what it needs has not arrived.
    function integrate(op) {
        if (op.t === "r") {
            if (typeof op.s !== "string" || typeof op.c !== "number" || typeof op.k !== "string") return true;
            if (byId.has(idOf(op.c, op.k))) return true;
            let index = 0;
            if (op.a) {
                const parent = byId.get(op.a);
                if (!parent) return false;
                index = order.indexOf(parent) + 1;
            }
            const first = { c: op.c, k: op.k };
            while (index < order.length && later(order[index], first)) index++;
            const run = [];
            for (let i = 0; i < op.s.length; i++) {
                // Each character remembers the one it was typed after.
                const e = { c: op.c + i, k: op.k, ch: op.s[i], del: false,
                    a: i === 0 ? (op.a || null) : idOf(op.c + i - 1, op.k) };
                run.push(e);
                byId.set(idOf(e.c, e.k), e);
            }
            // One splice for the whole run: a paste of a megabyte is one operation.
            const tail = order.splice(index);
            for (const e of run) order.push(e);
            for (const e of tail) order.push(e);
            counter = Math.max(counter, op.c + op.s.length - 1);
            return true;
        }
        if (op.t === "d") {
            const e = byId.get(op.id);
            if (!e) return false;
            e.del = true;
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

    // The element before visible position `p`, or null at the start.
    function visibleAt(p) {
        let seen = 0;
        for (const e of order) {
            if (e.del) continue;
            if (seen === p) return e;
            seen++;
        }
        return null;
    }

    function visibleElements(from, to) {
        const out = [];
        let seen = 0;
        for (const e of order) {
            if (e.del) continue;
            if (seen >= from && seen < to) out.push(e);
            seen++;
            if (seen >= to) break;
        }
        return out;
    }

    function insertOps(after, text) {
        const ops = [];
        let parent = after ? idOf(after.c, after.k) : null;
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
        let run = null;
        for (const e of order) {
            const follows = run && e.k === run.k && e.c === run.c + run.s.length && e.a === idOf(e.c - 1, e.k) &&
                run.s.length < largestRun;
            if (follows) {
                run.s += e.ch;
            } else {
                run = { t: "r", c: e.c, k: e.k, a: e.a, s: e.ch };
                ops.push(run);
            }
        }
        for (const e of order) {
            if (e.del) ops.push({ t: "d", id: idOf(e.c, e.k) });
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

    function visibleIndexOf(element) {
        let seen = 0;
        for (const e of order) {
            if (e === element) return e.del ? -1 : seen;
            if (!e.del) seen++;
        }
        return -1;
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
        for (const e of visibleElements(prefix, shown.length - suffix)) ops.push({ t: "d", id: idOf(e.c, e.k) });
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
        exportDocument() {
            const text = plainText();
            const html = "<!DOCTYPE html>\n<html lang=\"fr\"><head><meta charset=\"utf-8\"><title>Notes de réunion</title>" +
                "</head><body><pre>" + escapeHtml(text) + "</pre></body></html>\n";
            return { html: html, text: text };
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
