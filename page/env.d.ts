// Fixed when the page is built: the edition key this page belongs to.
declare const __NARVI_EDITION__: string;
