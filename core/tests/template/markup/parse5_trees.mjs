// Reads a JSON array of HTML documents on standard input and writes a JSON array with the
// body content of each as the HTML5 reference parser (parse5) builds it, in the form of
// markup_tree_dump: a text is a string, an element [name, [[attribute, value]...], [children]].
// Comments are left out, as the markup reader leaves them out.
import { parse } from 'parse5';

const prefixes = {
  'http://www.w3.org/1999/xlink': 'xlink',
  'http://www.w3.org/XML/1998/namespace': 'xml',
  'http://www.w3.org/2000/xmlns/': 'xmlns',
};

function attrName(attr) {
  if (!attr.namespace || !prefixes[attr.namespace]) return attr.name;
  if (attr.name === 'xmlns' && !attr.prefix) return 'xmlns';
  return `${prefixes[attr.namespace]}:${attr.name}`;
}

function convert(children) {
  const out = [];
  for (const child of children) {
    if (child.nodeName === '#text') {
      out.push(child.value);
    } else if (child.tagName !== undefined) {
      const kids = child.tagName === 'template' ? child.content.childNodes : child.childNodes;
      out.push([child.tagName, child.attrs.map((a) => [attrName(a), a.value]), convert(kids)]);
    }
  }
  return out;
}

function findBody(node) {
  for (const child of node.childNodes ?? []) {
    if (child.tagName === 'body') return child;
    const found = findBody(child);
    if (found) return found;
  }
  return null;
}

let input = '';
process.stdin.setEncoding('utf8');
for await (const chunk of process.stdin) input += chunk;
const trees = JSON.parse(input).map((html) => {
  const body = findBody(parse(html));
  return body ? convert(body.childNodes) : [];
});
process.stdout.write(JSON.stringify(trees) + '\n');
