// The window's moves and the walk hand-over go to the backend in order, so it sees them as the page
// made them. A move is posted at once, with no answer to wait for (one goes out every display frame
// while the pet walks); a walk or a stop is a call whose answer the page waits for, and moves made
// meanwhile wait behind it, merged into one. A move that would leave the window where it is goes
// nowhere.

const isFrame = (item) => item.cmd === "pet_set_frame";
const sized = (args) => args.w !== undefined && args.h !== undefined;

export class CommandQueue {
  // send(cmd, args) → promise of the answer; post(cmd, args) sends without an answer;
  // log(level, message).
  constructor(send, post, log) {
    this.send = send;
    this.post = post;
    this.log = log;
    this.waiting = [];
    this.busy = false;
    // The last frame sent, while nothing but frames went out after it.
    this.lastFrame = null;
  }

  // {x, y} moves the window; {x, y, w, h} also sizes it.
  frame(args) {
    const tail = this.waiting.at(-1);
    let item = { cmd: "pet_set_frame", args };
    if (tail !== undefined && isFrame(tail)) {
      this.waiting.pop();
      if (!sized(args) && sized(tail.args)) item.args = { ...args, w: tail.args.w, h: tail.args.h };
    }
    const last = this.lastFrame;
    if (!sized(item.args) && last !== null && last.x === item.args.x && last.y === item.args.y) item = null;
    if (item !== null) this.waiting.push(item);
    this.pump();
  }

  // Resolves to whether the backend took the leg.
  walk(leg) {
    return this.#other("pet_walk", { leg });
  }

  // Resolves to the stopped leg's answer, or null.
  stop(leg, rewind) {
    return this.#other("pet_walk_stop", { leg, rewind });
  }

  #other(cmd, args) {
    this.lastFrame = null;
    return new Promise((resolve) => {
      this.waiting.push({ cmd, args, resolve });
      this.pump();
    });
  }

  get idle() {
    return !this.busy && this.waiting.length === 0;
  }

  async pump() {
    while (!this.busy && this.waiting.length > 0) {
      const item = this.waiting.shift();
      if (isFrame(item)) {
        this.lastFrame = { x: item.args.x, y: item.args.y };
        try {
          this.post(item.cmd, item.args);
        } catch (e) {
          this.lastFrame = null;
          this.log("error", `${item.cmd} failed: ${e}`);
        }
        continue;
      }
      this.busy = true;
      let ok = true;
      let answer = null;
      try {
        answer = await this.send(item.cmd, item.args);
      } catch (e) {
        ok = false;
        this.log("error", `${item.cmd} failed: ${e}`);
      }
      // A walk answers whether it was taken, a stop its leg or null.
      item.resolve(item.cmd === "pet_walk" ? ok : ok ? (answer ?? null) : null);
      this.busy = false;
    }
  }
}
