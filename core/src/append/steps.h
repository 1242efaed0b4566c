#pragma once
// The steps of append_pdfs over the PDF reader and editor (qpdf). Only this module includes
// this header; the reader's types never appear in the public one. Every step may throw the
// reader's exceptions; append_pdfs catches them.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <vector>

namespace vellox::append {

// The document's page objects in page order: every page reachable from the top of the page
// tree, each listed where it is first reached (a kid that loops back adds none). Throws,
// naming the input and the page, when a page object cannot be read (it is missing or no
// dictionary) or its content cannot be read or decoded, and when the page tree is nested
// deeper than any real one.
std::vector<QPDFObjGen> ordered_page_ids(QPDF& document);

// Whether `stream`, a page's content stream, decodes to content readers can draw. Decodes it
// once and keeps nothing; a stream cut short after its last compressed block (only its checksum
// missing) counts as decoding, one cut inside its data does not.
bool content_decodes(QPDF& document, QPDFObjectHandle stream);

// Copies "Resources", "MediaBox", "CropBox" and "Rotate" from the nearest ancestor that has
// them onto every page that lacks them, so the pages can leave their page tree.
void push_inherited_attributes(QPDF& document, const std::vector<QPDFObjGen>& pages);

// Makes every link annotation of `pages` lead to the page of `document` it leads to there, by
// an explicit destination with a page reference: a named destination becomes the one the name
// stands for (the merged file does not keep the document's names), a page given by number
// (counted from the document's first page) becomes a reference to it. A link whose
// destination leads to none of `pages` (an undefined name, a missing page, a number out of
// range) loses its destination.
void point_links_at_own_pages(QPDF& document, const std::vector<QPDFObjGen>& pages);

// Moves `pages` of `foreign` and everything they reach (except their old "Parent") into `base`
// as new objects, and returns the new page objects in the same order. Stream data is read from
// `foreign` when `base` is written, so `foreign` and its input bytes must outlive that write.
std::vector<QPDFObjGen> import_pages(QPDF& base, QPDF& foreign, const std::vector<QPDFObjGen>& pages);

// Replaces the base's catalog and page tree with a new catalog over one flat page tree that
// holds `pages` in order. The new catalog keeps the old one's named destinations (its /Dests
// and the /Dests tree of its /Names); everything else only the old ones reached is no longer
// written.
void rebuild_page_tree(QPDF& base, const std::vector<QPDFObjGen>& pages);

}  // namespace vellox::append
