// Fixed values of the composer.
export const maxAttachments = 3;
export const maxImageBytes = 31_457_280;
/** How long the notice that a paste brought more images than there is room for stays. */
export const pasteOverflowMs = 2000;
