// The records the host's commands answer with.

export interface ModelConfig {
  active: string;
  all: string[];
}
