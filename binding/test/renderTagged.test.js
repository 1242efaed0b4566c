'use strict';
// What tagged, linked and archival output tells a reader beyond its text: link annotations
// where their words stand (footnotes included), the structure tree in reading order, images
// without alternate text kept out of it, and an Info dictionary that agrees with the XMP
// packet. Each is read by at least two independent readers: poppler, qpdf, PDF.js and pypdf.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { spawnSync } = require('node:child_process');
const { render } = require('../..');
const { png, withTempFile } = require('./helpers');

const has = (cmd, args) => spawnSync(cmd, args).status === 0;
// Debian's interpreter, which the Debian pypdf package belongs to.
const python = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
const readersSkip = has('pdfinfo', ['-v']) && has('qpdf', ['--version']) && has(python, ['-c', 'import pypdf'])
  ? false
  : 'poppler, qpdf or pypdf missing; run scripts/bootstrap.sh';

function run(cmd, args, bytes) {
  return withTempFile(bytes, (file) => {
    // pdftotext writes to a file beside its input unless told to print.
    const out = spawnSync(cmd, [...args, file, ...(cmd === 'pdftotext' ? ['-'] : [])], { encoding: 'utf8', maxBuffer: 1 << 26 });
    assert.equal(out.status, 0, `${cmd}: ${out.stderr}`);
    return out.stdout;
  });
}

async function openPdfjs(bytes) {
  const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');
  return pdfjs.getDocument({ data: new Uint8Array(bytes), verbosity: 0 }).promise;
}

// The texts of the structure tree in reading order, as poppler prints them.
function popplerTreeTexts(pdf) {
  return [...run('pdfinfo', ['-struct-text'], pdf).matchAll(/^\s*"(.*)"$/gm)].map((m) => m[1].trim()).filter(Boolean);
}

// Element kinds of the structure tree, depth first, as poppler prints them.
function popplerKinds(pdf) {
  return run('pdfinfo', ['-struct'], pdf).split('\n').map((l) => l.trim().split(' ')[0]).filter((k) => /^[A-Z]/.test(k));
}

// The text of each piece of marked content on a PDF.js page, by its id.
async function markedContentText(page) {
  const content = await page.getTextContent({ includeMarkedContent: true });
  const text = new Map();
  let open = null;
  for (const item of content.items) {
    if (item.type === 'beginMarkedContentProps' || item.type === 'beginMarkedContent') open = item.id;
    else if (item.type === 'endMarkedContent') open = null;
    else if (open !== null) text.set(open, (text.get(open) || '') + item.str);
  }
  return text;
}

// The structure tree of every page as PDF.js reads it: `texts` holds the text of each piece of
// marked content in tree order, `elements` each element's role, alternate text and the text of
// the marked content it holds itself, depth first.
async function pdfjsTree(pdf) {
  const doc = await openPdfjs(pdf);
  const texts = [];
  const elements = [];
  for (let i = 1; i <= doc.numPages; i++) {
    const page = await doc.getPage(i);
    const text = await markedContentText(page);
    const walk = (node) => {
      const kids = node.children || [];
      if (node.type === 'content') texts.push((text.get(node.id) || '').trim());
      else if (node.role && node.role !== 'Root' && node.role !== 'Document') {
        const own = kids.filter((k) => k.type === 'content').map((k) => text.get(k.id) || '').join('').trim();
        elements.push({ role: node.role, alt: node.alt, text: own });
      }
      for (const c of kids) walk(c);
    };
    walk(await page.getStructTree());
  }
  await doc.destroy();
  return { texts: texts.filter(Boolean), elements };
}

// ---- links ----------------------------------------------------------------------------------

// The catalog as qpdf reads the file, with a reader of indirect objects.
function qpdfCatalog(pdf) {
  const json = JSON.parse(run('qpdf', ['--json=2', '--json-key=qpdf'], pdf));
  const objects = json.qpdf[1];
  const get = (ref) => (objects[`obj:${ref}`] || {}).value;
  return { catalog: get(objects.trailer.value['/Root']), get };
}

// Every GoTo link annotation as qpdf reads it: page (1-based), target and rectangle.
function qpdfLinks(pdf) {
  const { catalog, get } = qpdfCatalog(pdf);
  return get(catalog['/Pages'])['/Kids'].flatMap((page, i) => (get(page)['/Annots'] || []).map((a) => {
    const annot = get(a);
    return { page: i + 1, target: annot['/A']['/D'].replace(/^\//, ''), rect: annot['/Rect'] };
  }));
}

// The same through PDF.js.
async function pdfjsLinks(pdf) {
  const doc = await openPdfjs(pdf);
  const links = [];
  for (let i = 1; i <= doc.numPages; i++) {
    for (const a of await (await doc.getPage(i)).getAnnotations()) {
      if (a.subtype === 'Link') links.push({ page: i, target: a.dest, rect: a.rect });
    }
  }
  await doc.destroy();
  return links;
}

// Each word of a page (1-based) with its box in PDF coordinates (y up), as poppler places it.
function wordBoxes(pdf, page = 1) {
  const html = run('pdftotext', ['-bbox', '-f', String(page), '-l', String(page)], pdf);
  const height = Number(/<page width="[^"]+" height="([^"]+)"/.exec(html)[1]);
  return [...html.matchAll(/<word xMin="([^"]+)" yMin="([^"]+)" xMax="([^"]+)" yMax="([^"]+)">([^<]*)<\/word>/g)]
    .map((m) => ({
      word: m[5],
      x: (Number(m[1]) + Number(m[3])) / 2,
      y: height - (Number(m[2]) + Number(m[4])) / 2,
      left: Number(m[1]),
      top: height - Number(m[2]),
    }));
}

// A named destination as qpdf reads it: page (1-based), left and top.
function qpdfDestination(pdf, name) {
  const { catalog, get } = qpdfCatalog(pdf);
  const dests = catalog['/Dests'] ? get(catalog['/Dests']) : {};
  const dest = dests[`/${name}`];
  if (!dest) return null;
  return { page: get(catalog['/Pages'])['/Kids'].indexOf(dest[0]) + 1, left: dest[2], top: dest[3] };
}

// The same through PDF.js.
async function pdfjsDestination(pdf, name) {
  const doc = await openPdfjs(pdf);
  const dest = await doc.getDestination(name);
  const found = dest && { page: (await doc.getPageIndex(dest[0])) + 1, left: dest[2], top: dest[3] };
  await doc.destroy();
  return found;
}

const inside = (rect, p) => p.x >= rect[0] && p.x <= rect[2] && p.y >= rect[1] && p.y <= rect[3];

test('links in footnotes are annotated over their words, plain and tagged', { skip: readersSkip }, async (t) => {
  const src = '<p>Body text<t:footnote>See <a href="#end">the closing words</a> below.</t:footnote></p>'
    + '<p><a href="#end">body link</a></p>'
    + '<h1 style="break-before: page">End<t:anchor name="end"></t:anchor></h1>';
  for (const pdfUa of [false, true]) {
    await t.test(pdfUa ? 'tagged' : 'plain', async () => {
      const { pdf } = render(src, { pdfUa });
      const links = qpdfLinks(pdf);
      assert.deepEqual(links.map((l) => [l.page, l.target]), [[1, 'end'], [1, 'end']]);
      const viaPdfjs = await pdfjsLinks(pdf);
      assert.deepEqual(viaPdfjs.map((l) => [l.page, l.target]), [[1, 'end'], [1, 'end']]);
      // The note's link covers its own words and nothing else; the body's link its own.
      const words = wordBoxes(pdf);
      const covered = (rect) => words.filter((w) => inside(rect, w)).map((w) => w.word).join(' ');
      const texts = links.map((l) => covered(l.rect)).sort();
      assert.deepEqual(texts, ['body link', 'the closing words']);
      assert.deepEqual(viaPdfjs.map((l) => covered(l.rect)).sort(), texts);
      if (!pdfUa) return;
      // Each link is a Link element holding its words.
      const popplerLinks = [...run('pdfinfo', ['-struct-text'], pdf).matchAll(/^\s*Link\b.*\n\s*"([^"]*)"/gm)];
      assert.deepEqual(popplerLinks.map((m) => m[1].trim()).sort(), texts);
      const pdfjsLinkTexts = (await pdfjsTree(pdf)).elements.filter((e) => e.role === 'Link').map((e) => e.text);
      assert.deepEqual(pdfjsLinkTexts.sort(), texts);
    });
  }
});

// The anchor stands at the top of its note's paragraph, so the destination is the top left of
// the note's first line in the footnote band of the page that prints the note.
test('an anchor in a footnote is the destination of links to it, where the note is printed', { skip: readersSkip }, async (t) => {
  const src = '<p><a href="#fn">to the note</a></p>'
    + '<p style="break-before: page">Second<t:footnote>Noted <t:anchor name="fn"/>here</t:footnote></p>';
  for (const pdfUa of [false, true]) {
    await t.test(pdfUa ? 'tagged' : 'plain', async () => {
      const { pdf, diagnostics } = render(src, { pdfUa });
      assert.deepEqual(diagnostics, []);
      assert.deepEqual(qpdfLinks(pdf).map((l) => [l.page, l.target]), [[1, 'fn']]);
      const dest = qpdfDestination(pdf, 'fn');
      assert.deepEqual(await pdfjsDestination(pdf, 'fn'), dest);
      assert.equal(dest.page, 2);
      const words = wordBoxes(pdf, 2);
      const label = words.find((w) => w.word === '1');
      const noted = words.find((w) => w.word === 'Noted');
      assert.ok(label && noted, JSON.stringify(words));
      assert.ok(Math.abs(dest.left - label.left) < 1, `left ${dest.left} by the label at ${label.left}`);
      assert.ok(dest.top > noted.top - 0.5 && dest.top - noted.top < 6, `top ${dest.top} above the line at ${noted.top}`);
      const body = words.find((w) => w.word === 'Second');
      assert.ok(dest.top < body.y - 100, 'the destination lies in the band at the foot of the page');
    });
  }
});

// ---- structure tree -------------------------------------------------------------------------

test('text of an element without a role is read where it stands, plain and tagged', { skip: readersSkip }, async () => {
  const src = '<ul><li>one</li><x-item>two</x-item><li>three</li></ul><p>four <x-word>five</x-word> six</p>';
  const tagged = render(src, { pdfUa: true }).pdf;
  const expected = ['one', 'two', 'three', 'four', 'five', 'six'];
  const words = (texts) => texts.join(' ').split(/\s+/).filter(Boolean);
  assert.deepEqual(words(popplerTreeTexts(tagged)), expected);
  assert.deepEqual(words((await pdfjsTree(tagged)).texts), expected);
  // The page's own text reads the same, tagged or not.
  for (const pdf of [tagged, render(src).pdf]) {
    assert.deepEqual(words([run('pdftotext', ['-q', '-enc', 'UTF-8'], pdf)]), expected);
    assert.deepEqual(words([run(python, ['-c', 'import sys, pypdf; print(pypdf.PdfReader(sys.argv[1]).pages[0].extract_text())'], pdf)]), expected);
  }
});

// How often PDF.js sees an image drawn on each page.
async function pdfjsImageDraws(pdf) {
  const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');
  const doc = await openPdfjs(pdf);
  let draws = 0;
  for (let i = 1; i <= doc.numPages; i++) {
    const ops = await (await doc.getPage(i)).getOperatorList();
    draws += ops.fnArray.filter((fn) => fn === pdfjs.OPS.paintImageXObject).length;
  }
  await doc.destroy();
  return draws;
}

test('an image without alternate text is drawn but kept out of the structure tree', { skip: readersSkip }, async () => {
  const images = [{ name: 'pic', data: png(4, 4, [200, 0, 0]) }];
  const src = '<p>before</p><img src="pic"><img src="pic" alt=""><img src="pic" alt="Logo"><p>after</p>';
  for (const pdfUa of [false, true]) {
    const { pdf, diagnostics } = render(src, { pdfUa, images });
    assert.deepEqual(diagnostics, []);
    // Every image is drawn, tagged or not.
    assert.equal(run('pdfimages', ['-list'], pdf).trim().split('\n').length - 2, 3);
    assert.equal(await pdfjsImageDraws(pdf), 3);
    if (!pdfUa) continue;
    const tree = await pdfjsTree(pdf);
    assert.deepEqual(tree.elements.map((e) => [e.role, e.alt]), [['P', undefined], ['Figure', 'Logo'], ['P', undefined]]);
    assert.deepEqual(popplerKinds(pdf), ['Document', 'P', 'Figure', 'P']);
  }
});

// ---- footnotes and links as elements -------------------------------------------------------

// The structure tree below the Document element as one line per element, depth first: its
// role, the text of the content it holds itself (spaces squashed, or removed with
// `noSpaces`) and how many annotations it holds.
function outlineLine({ depth, role, text, annotations }, noSpaces = false) {
  const words = noSpaces ? text.replace(/\s+/g, '') : text.replace(/\s+/g, ' ').trim();
  const held = annotations ? ` [${annotations} annotation${annotations > 1 ? 's' : ''}]` : '';
  return `${'  '.repeat(depth)}${role}${words ? ` ${words}` : ''}${held}`;
}

// As poppler prints the tree: indented element lines, quoted texts and the objects held.
function popplerOutline(pdf) {
  const elements = [];
  const open = [];  // [indent, element] of the elements the current line may belong to
  for (const line of run('pdfinfo', ['-struct-text'], pdf).split('\n')) {
    const indent = line.length - line.trimStart().length;
    const body = line.trim();
    if (!body) continue;
    while (open.length && open[open.length - 1][0] >= indent) open.pop();
    const owner = open.length ? open[open.length - 1][1] : null;
    const text = /^"(.*)"$/.exec(body);
    if (text) {
      if (owner) owner.text += text[1];
    } else if (/^Object \d+ \d+$/.test(body)) {
      if (owner) owner.annotations += 1;
    } else {
      const element = { depth: open.length - 1, role: body.split(' ')[0], text: '', annotations: 0 };
      if (element.role !== 'Document') elements.push(element);
      open.push([indent, element]);
    }
  }
  return elements;
}

// As pypdf reads the tree, with the text of each marked-content number from the page's
// content, and what breaks the promises around it: every link annotation held by exactly the
// element its /StructParent names, every Note with an /ID that the ID tree finds.
function pypdfOutline(pdf) {
  const script = `
import io, json, sys, pypdf
from pypdf.generic import ArrayObject, DictionaryObject, IndirectObject
reader = pypdf.PdfReader(io.BytesIO(sys.stdin.buffer.read()))
pages = {p.indirect_reference.idnum: i for i, p in enumerate(reader.pages)}
texts = []
for page in reader.pages:
    own, current = {}, [None]
    def before(op, args, cm, tm):
        if op == b'BDC':
            props = args[1] if len(args) > 1 else None
            current[0] = props.get('/MCID') if isinstance(props, DictionaryObject) else None
        elif op in (b'BMC', b'EMC'):
            current[0] = None
    def text(t, cm, tm, font, size):
        if current[0] is not None:
            own[current[0]] = own.get(current[0], '') + t
    page.extract_text(visitor_operand_before=before, visitor_text=text)
    texts.append(own)
root = reader.trailer['/Root']['/StructTreeRoot']
outline, problems, holders, ids = [], [], {}, {}
def walk(ref, depth):
    e = ref.get_object()
    role = str(e['/S'])
    if '/ID' in e:
        ids.setdefault(str(e['/ID']), []).append(ref.idnum)
    elif role == '/Note':
        problems.append('a Note without /ID')
    kids = e.get('/K', [])
    kids = kids if isinstance(kids, ArrayObject) else [kids]
    page = pages.get(e.raw_get('/Pg').idnum) if '/Pg' in e else None
    entry = {'depth': depth, 'role': role[1:], 'text': '', 'annotations': 0}
    if role != '/Document':
        outline.append(entry)
    for kid in kids:
        if isinstance(kid, int):
            entry['text'] += texts[page].get(kid, '')
        elif isinstance(kid, IndirectObject):
            walk(kid, depth + 1)
        elif kid.get_object().get('/Type') == '/OBJR':
            entry['annotations'] += 1
            holders.setdefault(kid.get_object().raw_get('/Obj').idnum, []).append(ref.idnum)
walk(root.raw_get('/K'), -1)
nums = root['/ParentTree']['/Nums']
tree = {int(nums[k]): nums[k + 1] for k in range(0, len(nums), 2)}
for page in reader.pages:
    for annot in page.get('/Annots') or []:
        key = annot.get_object().get('/StructParent')
        if key is None or int(key) not in tree or holders.get(annot.idnum) != [tree[int(key)].idnum]:
            problems.append('annotation %d is not held by its parent-tree element' % annot.idnum)
names = root.get('/IDTree', {}).get('/Names', [])
id_tree = {str(names[k]): names[k + 1].idnum for k in range(0, len(names), 2)}
for key, elements in ids.items():
    if len(elements) != 1 or id_tree.get(key) != elements[0]:
        problems.append('/ID %s is not one element found through the ID tree' % key)
print(json.dumps({'outline': outline, 'problems': problems}))
`;
  const out = spawnSync(python, ['-c', script], { input: pdf, encoding: 'utf8' });
  assert.equal(out.status, 0, out.stderr);
  return JSON.parse(out.stdout);
}

// As PDF.js reads each page's tree.
async function pdfjsOutline(pdf) {
  const doc = await openPdfjs(pdf);
  const elements = [];
  for (let i = 1; i <= doc.numPages; i++) {
    const page = await doc.getPage(i);
    const text = await markedContentText(page);
    const walk = (node, depth) => {
      const element = { depth, role: node.role, text: '', annotations: 0 };
      if (node.role !== 'Document') elements.push(element);
      for (const kid of node.children || []) {
        if (kid.type === 'content') element.text += text.get(kid.id) || '';
        else if (kid.type === 'object' || kid.type === 'annotation') element.annotations += 1;
        else if (kid.role) walk(kid, depth + 1);
      }
    };
    for (const top of (await page.getStructTree()).children) walk(top, -1);
  }
  await doc.destroy();
  return elements;
}

// A footnote is one Note (with its identifier) holding a P per paragraph, in which its label,
// runs and links stand in reading order; a wrapped link is one Link holding all its words and
// an annotation per line; a running band's link is a Link holding its words on every page.
test('footnotes and links are whole elements of the structure tree', { skip: readersSkip }, async (t) => {
  const end = '<h1 style="break-before: page">End<t:anchor name="end"></t:anchor></h1>';
  const cases = [
    ['a plain footnote', '<p>Body text<t:footnote>Plain footnote text.</t:footnote></p>',
      ['P Body text', 'Note', '  P 1 Plain footnote text.']],
    ['a footnote with a bold run', '<p>Body text<t:footnote>Plain footnote with <b>bold</b> words here.</t:footnote></p>',
      ['P Body text', 'Note', '  P 1 Plain footnote with bold words here.']],
    ['a Hebrew footnote', '<p>Body text<t:footnote>שלום עולם יפה</t:footnote></p>',
      ['P Body text', 'Note', '  P 1 שלום עולם יפה']],
    ['a footnote with a link', `<p>Body<t:footnote>See <a href="#end">the closing words</a> below.</t:footnote></p>${end}`,
      ['P Body', 'Note', '  P 1 See below.', '    Link the closing words [1 annotation]', 'H1 End']],
    ['a footnote of paragraphs', '<div>Body<t:footnote><p>First para.</p><p>Second para.</p></t:footnote></div>',
      ['Div Body', 'Note', '  P 1', '  P First para.', '  P Second para.']],
    ['a footnote with a paragraph after its text', '<div>Body<t:footnote>First para.<div>Second para.</div></t:footnote></div>',
      ['Div Body', 'Note', '  P 1 First para.', '  P Second para.']],
    ['a wrapped link', `<p style="width: 120px">Start <a href="#end">a link that wraps over several lines here</a> end.</p>${end}`,
      ['P Start end.', '  Link a link that wraps over several lines here [LINES annotations]', 'H1 End']],
    ['a link in a running header', `<t:running-header><p>Head <a href="#end">to end</a></p></t:running-header><p>Body</p>${end}`,
      ['P Body', 'Link to end [1 annotation]', 'H1 End', 'Link to end [1 annotation]']],
  ];
  for (const [name, src, outline] of cases) {
    await t.test(name, async () => {
      const { pdf, diagnostics } = render(src, { pdfUa: true });
      assert.deepEqual(diagnostics, []);
      const links = qpdfLinks(pdf).length;
      if (name === 'a wrapped link') assert.ok(links >= 3, `${links} lines of the link`);
      const expected = outline.map((l) => l.replace('LINES', String(links)));
      assert.deepEqual(popplerOutline(pdf).map((e) => outlineLine(e)), expected, 'poppler');
      const { outline: viaPypdf, problems } = pypdfOutline(pdf);
      assert.deepEqual(problems, []);
      assert.deepEqual(viaPypdf.map((e) => outlineLine(e)), expected, 'pypdf');
      // PDF.js leaves out the space a line was broken at: its words are compared without spaces.
      const squashed = expected.map((l) => l.replace(/^(\s*\S+) ([^[]*?)( \[|$)/, (m, head, words, tail) => `${head} ${words.replace(/\s+/g, '')}${tail}`));
      assert.deepEqual((await pdfjsOutline(pdf)).map((e) => outlineLine(e, true)), squashed, 'PDF.js');
    });
  }
});

// ---- PDF/A metadata ------------------------------------------------------------------------

// Title and author from the Info dictionary and from the XMP packet, as pypdf reads them.
function pypdfMetadata(pdf) {
  const script = 'import sys, json, pypdf\n'
    + 'r = pypdf.PdfReader(sys.argv[1])\n'
    + 'x = r.xmp_metadata\n'
    + 'print(json.dumps({"info": [r.metadata.title, r.metadata.author],\n'
    + '                  "xmp": [x.dc_title["x-default"], x.dc_creator[0]]}))\n';
  return JSON.parse(run(python, ['-c', script], pdf));
}

// The same through PDF.js.
async function pdfjsMetadata(pdf) {
  const doc = await openPdfjs(pdf);
  const { info, metadata } = await doc.getMetadata();
  await doc.destroy();
  return { info: [info.Title, info.Author], xmp: [metadata.get('dc:title'), metadata.get('dc:creator')[0]] };
}

test('the Info dictionary of a PDF/A file says what its XMP packet says', { skip: readersSkip }, async () => {
  const cases = [
    ['plain text', 'Annual report: R&D <draft>', 'Annual report: R&D <draft>'],
    ['control characters', 'tab\tbell\u0007 escape\u001b end', 'tab\tbell escape end'],
    ['a noncharacter', 'odd \uffff end', 'odd  end'],
  ];
  for (const [name, text, kept] of cases) {
    for (const pdfUa of [false, true]) {
      const { pdf } = render('<p>x</p>', { pdfA: true, pdfUa, meta: { title: text, author: text } });
      const expected = { info: [kept, kept], xmp: [kept, kept] };
      assert.deepEqual(pypdfMetadata(pdf), expected, `${name}, pypdf`);
      assert.deepEqual(await pdfjsMetadata(pdf), expected, `${name}, PDF.js`);
    }
  }
});
