// The edition is chosen once, when the page is built; everything here follows from that one key.

export type Edition = 'sprout' | 'bloom' | 'canopy';

export const editionLabels: Readonly<Record<Edition, string>> = {
  sprout: 'Sprout',
  bloom: 'Bloom',
  canopy: 'Canopy',
};

/** Which optional editors the inspector offers; hidden fields are still kept and saved. */
export interface Features {
  reversedVideo: boolean;
  timeTriggers: boolean;
  sendBytes: boolean;
}

export function featuresFor(key: Edition): Features {
  return {
    reversedVideo: key === 'canopy',
    timeTriggers: key !== 'sprout',
    sendBytes: key !== 'sprout',
  };
}

export function isEdition(key: string): key is Edition {
  return Object.hasOwn(editionLabels, key);
}

function buildEdition(key: string): Edition {
  // A mistyped build setting must not quietly produce a page with the wrong feature set.
  if (!isEdition(key)) throw new Error(`Unknown edition "${key}": expected sprout, bloom or canopy`);
  return key;
}

export const edition: Edition = buildEdition(__NARVI_EDITION__);
export const features: Readonly<Features> = Object.freeze(featuresFor(edition));
