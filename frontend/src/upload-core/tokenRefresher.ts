// One per upload: the bearer token its requests carry, and the one repeat a
// refused request gets with a fresh token. Parts refused together share one
// refresh; a refusal soon after a refresh is final, so a token the service
// keeps refusing cannot start a loop.
import { authFailedAfterRefreshError, isAuthFailure } from "./uploadError";
import type { AccessTokenProvider } from "./types";

export class TokenRefresher {
  private token = "";
  private lastRefreshAt: number | undefined;
  private refreshing: Promise<string> | undefined;

  constructor(
    private readonly getAccessToken: AccessTokenProvider,
    private readonly minRefreshIntervalMs: number,
    private readonly now: () => number,
  ) {}

  async load(): Promise<void> {
    this.token = await this.getAccessToken({ refused: false });
  }

  private async refresh(): Promise<void> {
    if (!this.refreshing) {
      const at = this.now();
      if (this.lastRefreshAt !== undefined && at - this.lastRefreshAt < this.minRefreshIntervalMs) {
        throw authFailedAfterRefreshError();
      }
      this.lastRefreshAt = at;
      this.refreshing = Promise.resolve(this.getAccessToken({ refused: true })).finally(() => {
        this.refreshing = undefined;
      });
    }
    this.token = await this.refreshing;
  }

  // Runs `request` with the current token; a refused token is refreshed and
  // the request repeated once.
  async run<T>(request: (token: string) => Promise<T>): Promise<T> {
    try {
      return await request(this.token);
    } catch (error) {
      if (!isAuthFailure(error)) throw error;
    }
    await this.refresh();
    try {
      return await request(this.token);
    } catch (error) {
      if (isAuthFailure(error)) throw authFailedAfterRefreshError();
      throw error;
    }
  }
}
